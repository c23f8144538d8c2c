#pragma once

#include <chrono>
#include <deque>

#include "quorin/iec10x/iec101_telegram.hpp"
#include "quorin/iec10x/sent_commands.hpp"
#include "station_config.hpp"

namespace quorin::iec101 {

struct CommandData {
  const ::iec10x::Signal* signal;
  RedisRecord record;
  Telegram telegram;
  std::chrono::steady_clock::time_point queued;
};

// The primary station of an unbalanced link: which request comes next, and what its outcome means. Each NextRequest is
// followed by one of OnAnswer, OnSilence and OnBadAnswer.
class PollSession {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PollSession(const StationConfig& config) : config_(config) {}

  // The same frame again while the last one is unanswered: the outstation takes an unchanged FCB for a repeat.
  const Bytes& NextRequest(Clock::time_point now);

  // Nothing for another station's frame or the echo of our own. Throws for a frame that cannot be read.
  std::optional<Telegram> Decode(ByteView frame) const;

  void OnAnswer(const Telegram& answer);

  // Both are true for the failure with which the link is lost.
  bool OnSilence() { return CountFailure(LinkState::kRequestStatus); }
  bool OnBadAnswer() { return CountFailure(LinkState::kReset); }

  bool lost() const { return failures_ >= config_.poll_retry_count; }

  void QueueCommand(const ::iec10x::Signal& signal, const RedisRecord& record, Clock::time_point now);

  // Empties the queue while the link is lost or fails to come up. A command must not run hours after it was given.
  std::deque<CommandData> TakeRefusedCommands();

  // False for an object that answers no command that waits for it: it is not to be stored.
  bool TakeAnswer(const iec10x::InformationObject& object) { return sent_.TakeAnswer(object, kLog); }

  // Commands that end without the outstation's last answer, each once, with the record that ends it: refused by the
  // link layer, on the line or unanswered when the link is lost, not answered in full in time, or not sent in time
  // because the outstation has no room.
  struct Ended {
    const ::iec10x::Signal* signal;
    RedisRecord record;
  };
  std::vector<Ended> TakeEndedCommands(Clock::time_point now);

 private:
  enum class LinkState { kReset, kRequestStatus, kPolling };

  Telegram CreateTelegram() const;
  Bytes ResetLink(Clock::time_point now);
  Bytes PollingRequest(Clock::time_point now);
  Bytes ClassRequest() const;
  Bytes FixedRequest(FunctionRequest function, bool fcv) const;
  Bytes VariableRequest(Telegram telegram) const;
  bool CountFailure(LinkState when_lost);
  void EndOnLine();

  const StationConfig& config_;
  LinkState state_ = LinkState::kRequestStatus;
  bool fcb_ = false;
  bool acd_ = false;
  bool dfc_ = false;  // the outstation has no room for user data
  int failures_ = 0;
  int handshake_answers_ = 0;  // in a row that did not lead to polling
  Bytes unanswered_;
  std::deque<CommandData> commands_;
  std::optional<CommandData> on_line_;  // the command that `unanswered_` carries
  Clock::time_point on_line_since_;
  iec10x::SentCommands sent_;  // taken by the outstation's link layer
  std::vector<Ended> ended_;
  std::optional<Clock::time_point> gi_due_, time_sync_due_;
};

}  // namespace quorin::iec101
