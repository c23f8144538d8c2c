#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "quorin/json.hpp"
#include "station_status.hpp"

// A station, its jobs and their tags. Each has an older and a newer set of keys, and one key decides for the whole
// object. A missing or unreadable key throws unless it has a default. Todos and number formats stay texts here, so
// that a faulty one does no harm in something that is disabled.
namespace ModbusCollector {

struct TagConfig {
  explicit TagConfig(const quorin::Json& tag);

  bool enable;
  std::string todo;
  std::string alias;
  std::string input_topic;
  std::string output_topic;
  std::string number_format;
  int select_ms;
  std::chrono::milliseconds short_pulse;  // 0: disabled
  std::chrono::milliseconds long_pulse;
};

struct JobConfig {
  JobConfig(const quorin::Json& job, std::chrono::milliseconds station_scan_rate);

  std::string todo;
  std::string id;
  std::chrono::milliseconds period;
  bool enable;
  std::vector<TagConfig> tags;
};

struct MasterStationConfig {
  explicit MasterStationConfig(const quorin::Json& station);

  std::uint8_t id;
  std::string alias;
  unsigned retry_count;
  bool enable;
  std::chrono::milliseconds timeout;
  bool multi_write;
  bool update;  // publish every reading, not only changes
  std::vector<JobConfig> jobs;
  std::vector<Modbus::StatusTagConfig> status_tags;
};

}  // namespace ModbusCollector
