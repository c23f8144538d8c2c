#pragma once

#include "quorin/command_message.hpp"

// What the three ends of the command exchange have in common.
namespace quorin {

inline constexpr const char* kCommandPrefix = "COMMAND";

// The message of a channel; one with the status kUnparsable when the text is no record.
template <typename Message>
Message ParseMessage(const std::string& channel, const std::string& text) {
  const std::optional<RedisRecord> record = RedisRecord::TryParse(text);
  return record ? Message(channel, *record) : Message(channel, {}, CommandMessage::kUnparsable);
}

// False for what must not be carried out: a text that is no record, an unreadable cause, an interrogation answer.
bool IsCommand(const CommandRequest& request);

}  // namespace quorin
