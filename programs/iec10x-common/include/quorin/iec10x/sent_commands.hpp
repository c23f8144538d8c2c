#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <vector>

#include "quorin/iec10x/config.hpp"
#include "quorin/iec10x/information_object.hpp"

namespace quorin::iec10x {

// The commands that a controlling station has sent to an outstation and that are not answered in full. Each is to end
// exactly once: by the outstation's last answer to it, or by the record that `Ending` makes of it.
class SentCommands {
 public:
  using Clock = std::chrono::steady_clock;

  // Not answered in full this long after it was sent, a command ends. Below the publishers' default time-out, so that a
  // control centre learns how far its command got.
  static constexpr auto kTimeout = std::chrono::seconds(20);
  // An outstation that answers nothing must not make the list grow.
  static constexpr std::size_t kMost = 64;

  struct Command {
    const ::iec10x::Signal* signal;
    RedisRecord record;
    // What the outstation mirrors in its answers.
    AsduType type{};
    std::uint32_t common_address = 0, ioa = 0;
    std::optional<double> value;
    bool select = false;
    bool confirmed = false;
    Clock::time_point deadline;
  };

  // `sent` is the command's object as it went out, under the ASDU's common address. Returns a command that had to make
  // room, to be ended.
  std::optional<Command> Add(const ::iec10x::Signal& signal, const RedisRecord& record, const InformationObject& sent,
                             std::uint32_t common_address, Clock::time_point now);

  // False for an answer that mirrors no command that waits for it, such as a late one: it is no answer, and is not to
  // be stored. Objects that are no answers give true.
  bool TakeAnswer(const InformationObject& answer, const char* log_prefix);

  std::vector<Command> TakeExpired(Clock::time_point now);
  std::vector<Command> TakeAll();

  // A command that was not confirmed gets cot=7,cotn, one that was gets cot=10,cotn: either may have been carried out.
  static RedisRecord Ending(const Command& command);

 private:
  std::deque<Command> waiting_;  // oldest first
};

}  // namespace quorin::iec10x
