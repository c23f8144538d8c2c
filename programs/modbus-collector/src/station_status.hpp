#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quorin/json.hpp"

namespace quorin {
class RecordCache;
struct RedisRecord;
}  // namespace quorin

namespace Modbus {

// A tag of the job "DEVICE_STATUS".
struct StatusTagConfig {
  explicit StatusTagConfig(const quorin::Json& tag);

  bool enable;
  std::string todo;
  std::string alias;
  std::string input_topic;
  std::string output_topic;
};

enum class StatusValue { ERROR_OFF = 1, ERROR_ON = 2, INDETERMINATE = 3 };

// Publishes whether a station answers. COMMUNICATION_STATUS is the only status that a station reports; tags of any
// other type are accepted and stay empty.
class StationStatus {
 public:
  StationStatus(std::uint8_t station_id, const std::vector<StatusTagConfig>& tags, quorin::RecordCache& cache);

  void StatusPush(StatusValue value);

 private:
  std::uint8_t station_id_;
  std::vector<std::string> topics_;
  quorin::RecordCache& cache_;
};

// Stores the newest record of a topic and announces it. A key that Redis refuses, one that some other program has
// filled with something other than a list, costs that topic alone: it is logged, and the result is false. A lost
// connection throws.
bool StoreRecord(quorin::RecordCache& cache, const std::string& topic, const quorin::RedisRecord& record);

// "2024-05-31 17:02:09", in local time.
std::string GetTimeStr(std::uint64_t unix_ms);

}  // namespace Modbus
