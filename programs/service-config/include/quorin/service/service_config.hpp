#pragma once

#include <optional>

#include "quorin/daemon/daemon.hpp"
#include "quorin/daemon/json.hpp"
#include "quorin/redis/client.hpp"
#include "quorin/redis_record.hpp"

// What system-probe, sms-notifier and event-journal have in common.
namespace quorin::service {

using daemon::Json;

struct Identity {
  std::string name;
  std::string display_name;
  std::string version;
  std::string log_prefix;
  std::vector<daemon::Greeting> greeting;
};

daemon::Description Describe(const Identity& identity);

Json ReadConfig(const daemon::Config& config);

// Here `enable` is an integer, and only 1 counts. JSON's true does not convert, and throws like a missing key.
inline bool IsEnabled(const Json& node) { return node.get<int>("enable") == 1; }

// Nothing, and a warning, for a message that is no record.
std::optional<RedisRecord> ParseOrWarn(const char* log_prefix, const std::string& channel, const std::string& message);

// For a stop: ends the subscriptions, and runs the callbacks of everything that was published before.
void UnsubscribeAndDeliver(redis::Client& subscriber, boost::asio::io_context& io);

}  // namespace quorin::service
