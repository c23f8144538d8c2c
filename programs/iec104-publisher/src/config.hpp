#pragma once

#include <deque>
#include <set>

#include "link_control.hpp"
#include "quorin/connections_tracker.hpp"
#include "quorin/iec10x/publisher_station.hpp"
#include "quorin/tls/context.hpp"

namespace quorin::iec104 {

// A control centre, which may connect from any of its hosts.
struct ClientConfig : publisher::Station {
  // Also writes the station's tracker file, with every host disconnected.
  explicit ClientConfig(const quorin::Json& node);

  // The octets of an APDU that are left for objects.
  int ObjectRoom() const;

  std::set<std::string> hosts;
  LinkSettings link;
  int command_timeout_ms = 0;
  ConnectionsTracker tracker;
};

struct TLSConfig : tls::Settings {
  bool tls = false;
};

struct MasterStationConfig {
  // `tls_path` goes before the name of every TLS file.
  static MasterStationConfig Load(const std::string& path, const std::string& tls_path);

  std::string bind_address;
  int port = 0;
  TLSConfig tls;
  std::deque<ClientConfig> stations;  // the enabled ones
  int command_age_ms = 0;
};

}  // namespace quorin::iec104
