#pragma once

#include "quorin/iec10x/iec103_frame.hpp"
#include "quorin/redis_record.hpp"

namespace quorin::iec103 {

// The record of one element of a received frame; nothing if it has no value to store or is cut short. The answer to a
// command builds on that command's record. `now` is in milliseconds since the epoch.
std::optional<RedisRecord> ElementRecord(const Frame& frame, unsigned index, const RedisRecord& last_command,
                                         std::int64_t now);

// Whether the frame's elements are double-point events.
bool CarriesEvents(const Frame& frame);

}  // namespace quorin::iec103
