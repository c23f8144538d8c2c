#pragma once

#include "quorin/connections_tracker.hpp"

namespace quorinDNP3 {

using ConnectionType = quorin::ConnectionsTracker::ConnectionType;

// The connection tracker of a DNP3 line, named for its side.
class PeerTracker {
 public:
  enum class Side { kMaster, kOutstation };

  PeerTracker(Side side, ConnectionType type, const std::string& alias);

  void Mark(const std::string& peer, bool connected);

 private:
  quorin::ConnectionsTracker tracker_;
};

}  // namespace quorinDNP3
