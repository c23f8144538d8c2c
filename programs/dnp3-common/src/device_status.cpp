#include "quorin/dnp3-common/device_status.hpp"

#include <algorithm>

#include "quorin/record_conventions.hpp"

namespace quorinDNP3 {

DeviceStatus::DeviceStatus(const Json& node, const std::string& key) try
    : enable(node.get<bool>("enable")),
      text(node.get<std::string>(key)),
      type(GetStatusType(text)),
      input_topic(node.get<std::string>("input_topic")),
      output_topic(node.get<std::string>("output_topic")) {
} catch (const std::exception& error) {
  throw std::runtime_error(std::string("Failed to load signal: ") + error.what());
}

DeviceStatus::StatusType DeviceStatus::GetStatusType(const std::string& text) {
  // In the order of StatusType, whose `none` comes right after.
  constexpr std::string_view kNames[] = {"communication_status", "device_running", "device_error", "unknown_error"};
  return static_cast<StatusType>(std::find(std::begin(kNames), std::end(kNames), text) - kNames);
}

void DeviceStatus::Publish(quorin::redis::Client& redis, ValueType value) const {
  quorin::RedisRecord record{static_cast<double>(value), quorin::NowMs()};
  record.SetType(quorin::RedisRecord::Type::DP);
  redis.Publish(output_topic, record.Str());
}

}  // namespace quorinDNP3
