/*
 * Reads and sets the attributes by which records state their cause, and builds status records and
 * the replies to commands.
 */
#include "quorin/record_conventions.hpp"

#include <chrono>

namespace quorin {

std::uint64_t NowMs() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::optional<int> ReadCot(const RedisRecord& record) { return record.TryGetInt("cot", 0); }
std::optional<int> ReadQualifier(const RedisRecord& record) { return record.TryGetInt("qu", qu::kPlain); }

RedisRecord StatusRecord(double value) {
  RedisRecord record{value, NowMs()};
  record.Set("cot", cot::kSpontaneous);
  record.SetType(RedisRecord::Type::DP);
  return record;
}

// Works on a copy and keeps the command's other attributes and its timestamp, whereas
// TerminationOf stamps the current time. In both, cotn is added only on a negative outcome.
RedisRecord EchoOf(RedisRecord command, bool accepted) {
  command.Set("cot", cot::kConfirmation);
  if (!accepted) command.Set("cotn");
  return command;
}

RedisRecord TerminationOf(RedisRecord command, bool succeeded) {
  command.timestamp = NowMs();
  command.Set("cot", cot::kTermination);
  if (!succeeded) command.Set("cotn");
  return command;
}

}  // namespace quorin
