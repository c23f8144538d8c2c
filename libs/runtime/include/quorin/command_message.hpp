#pragma once

#include <string>

#include "quorin/redis_record.hpp"

namespace quorin {

// A record of the command exchange. A request on a topic travels on <topic>/rout, its answer on <topic>/rin.
struct CommandMessage : RedisRecord {
  enum Status { kOk = 0, kRefused = 1, kTimedOut = 3, kUnparsable = 4 };

  explicit CommandMessage(const std::string& channel, RedisRecord record = {}, int message_status = kOk);

  std::string ResultTopic() const { return topic + "/rin"; }

  int status;
  std::string topic;  // the channel without a trailing "/rin" or "/rout"
};

struct CommandRequest : CommandMessage {
  using CommandMessage::CommandMessage;
};

struct CommandResponse : CommandMessage {
  using CommandMessage::CommandMessage;
};

}  // namespace quorin
