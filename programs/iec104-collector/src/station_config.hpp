#pragma once

#include <vector>

#include "quorin/iec10x/collector_config.hpp"

namespace quorin::iec104 {

inline constexpr const char* kLog = "IEC104";

struct StationConfig : iec10x::MasterStationConfig {
  using Address = std::pair<unsigned, unsigned>;  // common address, object address

  // The enabled stations of the file, in its order.
  static std::vector<StationConfig> Load(const std::string& path);

  StationConfig() = default;
  explicit StationConfig(const quorin::Json& node);

  std::string host;
  int port = 0;
  int rwt = 0;  // w: received I-frames after which they are confirmed
  int swt = 0;  // k: has no effect
  int t1 = 0;   // all three in seconds
  int t2 = 0;
  int t3 = 0;
  iec10x::AsduSettings asdu;
  int originator = 0;
  bool send_dt = true;
  std::map<Address, ::iec10x::Signal> signals;
  iec10x::StatusSignals status_signals;
};

}  // namespace quorin::iec104
