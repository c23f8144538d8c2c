#include "quorin/iec10x/config.hpp"

#include <algorithm>

#include "quorin/json.hpp"
#include "quorin/record_conventions.hpp"

using quorin::Json;

namespace {

bool Has(const Json& node, const char* key) { return node.count(key) != 0; }

}  // namespace

namespace quorin::iec10x {

StationConfigBase::StationConfigBase(const Json& node) {
  name = node.get("name", "");
  if (Has(node, "alias")) {
    alias = node.get<std::string>("alias");
    event_history_size = node.get("event_history_size", 0);
  } else {
    alias = node.get<std::string>("device_alias");
  }
  enable = node.get<bool>("enable");
  protocol = node.get<std::string>("protocol");
}

MasterStationConfig::MasterStationConfig(const Json& node)
    : StationConfigBase(node),
      time_sync_interval_sec(node.get<int>("time_sync_interval_sec")),
      gi_interval_sec(node.get<int>("gi_interval_sec")) {}

SerialConfig::SerialConfig(const Json& node) {
  device = node.get<std::string>("device");
  baudrate = node.get<int>("baudrate");
  const auto read_byte = [&](const char* key) {
    const int number = node.get<int>(key);
    CheckRange(key, number, 0, UINT8_MAX);
    return static_cast<std::uint8_t>(number);
  };
  data_bits = read_byte("databits");
  stop_bits = read_byte("stopbits");
  SetParity(node.get<std::string>("parity"));
  SetFlowControl(node.get<std::string>("flowcontrol"));
}

StatusSignals ReadSignals(const Json& station, std::initializer_list<const char*> status_keys,
                          const std::function<void(const Json&)>& read_signal) {
  StatusSignals statuses;
  const Json none;
  for (const auto& entry : station.get_child("signals", none)) {
    const Json& node = entry.second;
    if (std::none_of(status_keys.begin(), status_keys.end(), [&](const char* key) { return Has(node, key); })) {
      read_signal(node);
    } else if (const ::iec10x::DeviceStatus status(node); status.enable) {
      statuses.emplace(status.type, status);
    }
  }
  return statuses;
}

void CheckRange(const char* key, int value, int lowest, int highest) {
  if (value >= lowest && value <= highest) return;
  throw std::invalid_argument(std::string(key) + " must be from " + std::to_string(lowest) + " to " +
                              std::to_string(highest) + ", not " + std::to_string(value));
}

}  // namespace quorin::iec10x

namespace iec10x {

Signal::Signal(const Json& node) try {
  enable = node.get<bool>("enable");
  if (Has(node, "asdu_address")) {
    common_address = node.get<int>("asdu_address");
    asdu_type = static_cast<std::uint8_t>(node.get("type", 0));
    object_address = node.get<int>("address");
    info_number = node.get("position", 0);
    name = node.get("name", "");
    log_size = node.get("log_size", 0);
  } else {
    common_address = node.get<int>("common_address");
    asdu_type = static_cast<std::uint8_t>(node.get<int>("data_type"));
    object_address = node.get<int>("info_address");
    info_number = node.get("info_number", 0);
    name = node.get("signal_name", "");
  }
  function = node.get("function", 0);
  class_num = node.get("class_num", 0);
  input_topic = node.get<std::string>("input_topic");
  output_topic = node.get<std::string>("output_topic");
  select_ms = node.get("select_ms", 0);
  gi = node.get("gi", false);
} catch (const std::exception& error) {
  throw std::runtime_error(std::string("Failed to load signals: ") + error.what());
}

DeviceStatus::DeviceStatus(const Json& node) try {
  enable = node.get<bool>("enable");
  todo = node.get<std::string>(Has(node, "tag_job_todo") ? "tag_job_todo" : "todo");
  type = GetStatusType(todo);
  input_topic = node.get<std::string>("input_topic");
  output_topic = node.get<std::string>("output_topic");
} catch (const std::exception& error) {
  throw std::runtime_error(std::string("Failed to load device status signal: ") + error.what());
}

DeviceStatus::StatusType DeviceStatus::GetStatusType(const std::string& text) {
  if (text == "communication_status") return StatusType::COMMUNICATION_STATUS;
  if (text == "device_running") return StatusType::DEVICE_RUNNING;
  if (text == "device_error") return StatusType::DEVICE_ERROR;
  if (text == "unknown_error") return StatusType::UNKNOWN_ERROR;
  return StatusType::NONE;
}

quorin::RedisRecord DeviceStatus::Record(int value) {
  quorin::RedisRecord record = quorin::StatusRecord(value);
  for (const char* key : {"ioa", "asdu", "sin", "fan"}) record.Set(key, 0);
  return record;
}

}  // namespace iec10x
