#pragma once

#include <tuple>
#include <vector>

#include "quorin/iec10x/collector_config.hpp"

namespace quorin::iec103 {

// Function type, information number, and the position of the element in its ASDU.
using SignalKey = std::tuple<int, int, int>;

// A momentary event, of which the outstation reports only the coming.
struct FleetingSignal : ::iec10x::Signal {
  explicit FleetingSignal(const quorin::Json& node);

  int normalise_time_ms = 0;  // 0: it is never set back
  double value = 0;
};

struct StationConfig : iec10x::MasterStationConfig {
  explicit StationConfig(const quorin::Json& node);

  io::SerialConfig serial;
  int link_address;
  int asdu_address;  // not used: the link address serves as the common address
  int poll_interval_ms;
  int poll_timeout_ms;
  int retry_count;
  int retry_delay_ms;
  int serial_delay_ms;
  std::map<SignalKey, std::vector<::iec10x::Signal>> signals;
  std::map<SignalKey, std::vector<FleetingSignal>> fleeting_signals;
  iec10x::StatusSignals status_signals;
};

// The stations that share the serial line.
struct LineConfig {
  static LineConfig Load(const std::string& path);

  std::map<int, StationConfig> stations;  // the enabled ones
  std::size_t configured = 0;             // with the others
};

}  // namespace quorin::iec103
