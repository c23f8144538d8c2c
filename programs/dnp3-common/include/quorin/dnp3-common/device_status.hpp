#pragma once

#include <map>

#include "quorin/dnp3-common/keys.hpp"
#include "quorin/redis/client.hpp"

namespace quorinDNP3 {

// A point that reports on the station itself.
struct DeviceStatus {
  enum class StatusType { communication_status, device_running, device_error, unknown_error, none };
  enum class ValueType { kUnknown = 0, kUp = 1, kDown = 2 };

  // `key` names the member that holds the status text. Throws std::runtime_error.
  DeviceStatus(const Json& node, const std::string& key);

  static StatusType GetStatusType(const std::string& text);

  // The record is announced, never stored.
  void Publish(quorin::redis::Client& redis, ValueType value) const;

  bool enable = false;
  std::string text;
  StatusType type = StatusType::none;
  std::string input_topic;
  std::string output_topic;
};

using StatusPoints = std::map<DeviceStatus::StatusType, DeviceStatus>;

}  // namespace quorinDNP3
