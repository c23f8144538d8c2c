#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>

#include "quorin/io/serial_config.hpp"
#include "quorin/json.hpp"
#include "quorin/redis_record.hpp"

// The JSON keys that the IEC 60870-5 programs share. A required key that is missing or does not convert throws; an
// optional one takes its default in both cases.
namespace quorin::iec10x {

struct StationConfigBase {
  StationConfigBase() = default;
  explicit StationConfigBase(const quorin::Json& node);

  bool enable = false;
  std::string name;
  std::string alias;
  std::string protocol;
  int event_history_size = 0;
};

struct MasterStationConfig : StationConfigBase {
  MasterStationConfig() = default;
  explicit MasterStationConfig(const quorin::Json& node);

  int time_sync_interval_sec = 3600;
  int gi_interval_sec = 600;
};

struct SerialConfig : io::SerialConfig {
  explicit SerialConfig(const quorin::Json& node);
};

}  // namespace quorin::iec10x

namespace iec10x {

// A data point of a station.
struct Signal {
  Signal() = default;
  explicit Signal(const quorin::Json& node);

  // input_topic up to its last '/'.
  std::string topic_base() const { return input_topic.substr(0, input_topic.rfind('/')); }

  std::string input_topic;
  std::string output_topic;
  int common_address = 0;
  int object_address = 0;
  bool enable = false;
  std::uint8_t asdu_type = 0;
  bool gi = false;    // answers a general interrogation
  int select_ms = 0;  // 0: no select before operate
  int function = 0;   // IEC 103 function type
  int class_num = 0;
  int info_number = 0;  // IEC 103 information number or position
  int log_size = 0;
  std::string name;
};

// A signal that reports on the station itself.
struct DeviceStatus {
  enum class StatusType { COMMUNICATION_STATUS, DEVICE_RUNNING, DEVICE_ERROR, UNKNOWN_ERROR, NONE };

  DeviceStatus() = default;
  explicit DeviceStatus(const quorin::Json& node);

  static StatusType GetStatusType(const std::string& text);

  // What is written to `output_topic` for the value.
  static quorin::RedisRecord Record(int value);

  std::string topic_base() const { return input_topic.substr(0, input_topic.rfind('/')); }

  bool enable = false;
  std::string input_topic;
  std::string output_topic;
  StatusType type = StatusType::NONE;
  std::string todo;
};

}  // namespace iec10x

namespace quorin::iec10x {

using StatusType = ::iec10x::DeviceStatus::StatusType;
using StatusSignals = std::map<StatusType, ::iec10x::DeviceStatus>;

// Goes through the station's "signals". Those with one of the keys are status signals, of which the first enabled one
// of each type is returned; every other is passed to `read_signal`.
StatusSignals ReadSignals(const quorin::Json& station, std::initializer_list<const char*> status_keys,
                          const std::function<void(const quorin::Json&)>& read_signal);

// Throws std::invalid_argument, naming the key.
void CheckRange(const char* key, int value, int lowest, int highest);

}  // namespace quorin::iec10x
