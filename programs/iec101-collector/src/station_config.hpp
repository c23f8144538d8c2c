#pragma once

#include <vector>

#include "quorin/iec10x/collector_config.hpp"

namespace quorin::iec101 {

inline constexpr const char* kLog = "IEC101";

struct StationConfig : iec10x::MasterStationConfig {
  using Address = std::pair<int, int>;  // common address, object address

  StationConfig() = default;
  explicit StationConfig(const std::string& path);
  explicit StationConfig(const quorin::Json& node);

  // Throws std::invalid_argument for settings that cannot work.
  void Check() const;

  io::SerialConfig serial;
  int poll_interval_ms = 0;
  int poll_timeout_ms = 0;
  int poll_retry_count = 1;  // failed polls in a row at which the link counts as lost
  int link_address = 0;
  int link_size = 1;
  iec10x::AsduSettings asdu;
  std::map<Address, std::vector<::iec10x::Signal>> signals;
  iec10x::StatusSignals status_signals;
};

}  // namespace quorin::iec101
