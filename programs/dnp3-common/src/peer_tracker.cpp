#include "quorin/dnp3-common/peer_tracker.hpp"

namespace quorinDNP3 {

PeerTracker::PeerTracker(Side side, ConnectionType type, const std::string& alias) {
  const bool master = side == Side::kMaster;
  tracker_ = {type, master ? "DNP3-collector" : "DNP3-publisher", master ? "DNP3 master" : "DNP3 slave", alias};
}

void PeerTracker::Mark(const std::string& peer, bool connected) {
  connected ? tracker_.connect(peer) : tracker_.disconnect(peer);
}

}  // namespace quorinDNP3
