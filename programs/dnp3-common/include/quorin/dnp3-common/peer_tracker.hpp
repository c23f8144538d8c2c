#pragma once

#include "quorin/connections_tracker.hpp"

namespace quorinDNP3 {

using ConnectionType = quorin::ConnectionsTracker::ConnectionType;

// A connection tracker whose faults are only logged: its file is for show, and no reason to stop serving.
class PeerTracker {
 public:
  enum class Side { kMaster, kOutstation };

  PeerTracker(Side side, ConnectionType type, const std::string& alias);

  void Mark(const std::string& peer, bool connected);

 private:
  quorin::ConnectionsTracker tracker_;
};

}  // namespace quorinDNP3
