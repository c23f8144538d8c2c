#pragma once

#include <cstdint>
#include <optional>

#include "quorin/redis_record.hpp"

// What all programs mean by the attributes `cot`, `cotn` and `qu`, and the records that they all write alike.
namespace quorin {

// Causes of transmission, in the numbering of IEC 60870-5.
namespace cot {
inline constexpr int kSpontaneous = 3;
inline constexpr int kActivation = 6;
inline constexpr int kConfirmation = 7;
inline constexpr int kDeactivation = 8;
inline constexpr int kTermination = 10;
inline constexpr int kInterrogated = 20;
inline constexpr int kLastInterrogatedGroup = 36;
}  // namespace cot

// Command qualifiers.
namespace qu {
inline constexpr int kPlain = 0;
inline constexpr int kShortPulse = 1;
inline constexpr int kLongPulse = 2;
inline constexpr int kPersistent = 3;
}  // namespace qu

// The wall clock, as a record's time.
std::uint64_t NowMs();

// 0 when the attribute is absent; nothing when it is no integer.
std::optional<int> ReadCot(const RedisRecord& record);
std::optional<int> ReadQualifier(const RedisRecord& record);

// "<value>,<now>,cot=3,type=dp"
RedisRecord StatusRecord(double value);

// The command with `cot` 7 and its own time; with `cotn` when it is refused.
RedisRecord EchoOf(RedisRecord command, bool accepted = true);

// The command with `cot` 10 and the present time; with `cotn` when it failed.
RedisRecord TerminationOf(RedisRecord command, bool succeeded);

}  // namespace quorin
