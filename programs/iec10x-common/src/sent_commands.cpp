#include "quorin/iec10x/sent_commands.hpp"

#include <algorithm>

#include "quorin/log/log.hpp"
#include "quorin/record_conventions.hpp"

namespace quorin::iec10x {
namespace {

bool IsRefusal(const InformationObject& answer) {
  return (answer.cause == ACTIVATION_CON && answer.negative) ||
         (answer.cause >= UNKNOWN_TYPE && answer.cause <= UNKNOWN_OBJECT_ADDRESS);
}

}  // namespace

std::optional<SentCommands::Command> SentCommands::Add(const ::iec10x::Signal& signal, const RedisRecord& record,
                                                       const InformationObject& sent, std::uint32_t common_address,
                                                       Clock::time_point now) {
  // As it reads back from the wire, which is what the outstation mirrors: a set-point as its field holds it.
  InformationObject mirror(sent.ioa_size, sent.type);
  mirror.Read(sent.Create(), false);
  waiting_.push_back({.signal = &signal,
                      .record = record,
                      .type = sent.type,
                      .common_address = common_address,
                      .ioa = mirror.ioa,
                      .value = mirror.conversion.value,
                      .select = mirror.conversion.se,
                      .deadline = now + kTimeout});
  if (waiting_.size() <= kMost) return std::nullopt;
  Command oldest = std::move(waiting_.front());
  waiting_.pop_front();
  return oldest;
}

// The outstation answers a command with its own type, address and value, the select bit included, as IEC 60870-5-101
// and -104 mirror them; each answer goes to the oldest command that it mirrors. A positive confirmation ends a select;
// a termination, a negative confirmation or an unknown type, cause or address ends any.
bool SentCommands::TakeAnswer(const InformationObject& answer, const char* log_prefix) {
  const bool confirmation = answer.cause == ACTIVATION_CON && !answer.negative;
  if (!confirmation && answer.cause != ACTIVATION_TERM && !IsRefusal(answer)) return true;
  const auto mirrored = [&](const Command& sent) {
    return sent.type == answer.type && sent.common_address == answer.common_address && sent.ioa == answer.ioa &&
           sent.value == answer.conversion.value && sent.select == answer.conversion.se;
  };
  // A confirmation and a refusal answer one not yet confirmed, a termination first one that was.
  const bool wants_confirmed = answer.cause == ACTIVATION_TERM;
  auto sent = std::ranges::find_if(
      waiting_, [&](const Command& each) { return mirrored(each) && each.confirmed == wants_confirmed; });
  if (sent == waiting_.end() && !confirmation) sent = std::ranges::find_if(waiting_, mirrored);
  if (sent == waiting_.end()) {
    QLOG_WARN(log_prefix) << "Dropping an answer to no waiting command: " << answer;
    return false;
  }
  if (confirmation && !sent->select) {
    sent->confirmed = true;
  } else {
    waiting_.erase(sent);
  }
  return true;
}

std::vector<SentCommands::Command> SentCommands::TakeExpired(Clock::time_point now) {
  std::vector<Command> expired;
  std::erase_if(waiting_, [&](Command& command) {
    if (command.deadline > now) return false;
    expired.push_back(std::move(command));
    return true;
  });
  return expired;
}

std::vector<SentCommands::Command> SentCommands::TakeAll() {
  std::vector<Command> all(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(waiting_.end()));
  waiting_.clear();
  return all;
}

RedisRecord SentCommands::Ending(const Command& command) {
  return command.confirmed ? TerminationOf(command.record, false) : EchoOf(command.record, /*accepted=*/false);
}

}  // namespace quorin::iec10x
