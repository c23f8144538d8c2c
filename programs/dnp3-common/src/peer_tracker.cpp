#include "quorin/dnp3-common/peer_tracker.hpp"

#include "quorin/dnp3-common/logging.hpp"

namespace quorinDNP3 {

PeerTracker::PeerTracker(Side side, ConnectionType type, const std::string& alias) {
  const bool master = side == Side::kMaster;
  try {
    tracker_ = {type, master ? "DNP3-collector" : "DNP3-publisher", master ? "DNP3 master" : "DNP3 slave", alias};
  } catch (const std::exception& error) {
    QLOG_ERROR(kPrefix) << "Connection tracker file cannot be opened: " << error.what();
  }
}

void PeerTracker::Mark(const std::string& peer, bool connected) {
  try {
    connected ? tracker_.connect(peer) : tracker_.disconnect(peer);
  } catch (const std::exception& error) {
    QLOG_ERROR(kPrefix) << error.what();
  }
}

}  // namespace quorinDNP3
