#include "poll_session.hpp"

#include <utility>

#include "quorin/iec10x/collector_asdu.hpp"
#include "quorin/log/colours.hpp"
#include "quorin/log/log.hpp"
#include "quorin/record_conventions.hpp"

namespace quorin::iec101 {
namespace {

using namespace log::colour;

// A sound handshake takes two answers. This leaves room for an outstation that is busy for a moment.
constexpr int kMaxHandshakeAnswers = 8;

// True if the request is due, and then sets its next time.
bool TakeDue(std::optional<PollSession::Clock::time_point>& due, PollSession::Clock::time_point now, int interval_sec) {
  if (!due || *due > now) return false;
  due = now + std::chrono::seconds(interval_sec);
  return true;
}

}  // namespace

const Bytes& PollSession::NextRequest(Clock::time_point now) {
  if (unanswered_.empty()) {
    unanswered_ = state_ == LinkState::kPolling ? PollingRequest(now)
                  : state_ == LinkState::kReset ? ResetLink(now)
                                                : FixedRequest(FunctionRequest::REQUEST_LINK_STATUS, false);
  }
  if (log::LevelValid(log::kDebug)) {
    Telegram sent = CreateTelegram();
    sent.ReadFrame(unanswered_);
    QLOG_DEBUG(Telegram::DEBUG_ALIAS) << kMagenta << sent;
  }
  return unanswered_;
}

Bytes PollSession::ResetLink(Clock::time_point now) {
  fcb_ = acd_ = false;
  if (config_.gi_interval_sec > 0) gi_due_ = now;
  if (config_.time_sync_interval_sec > 0) time_sync_due_ = now;
  return FixedRequest(FunctionRequest::RESET_LINK, false);
}

// While the outstation's buffer is full (DFC), it is sent no user data: it would refuse or lose what overflows it.
// Polls go on, and their answers say when it has room again; what is due meanwhile waits.
Bytes PollSession::PollingRequest(Clock::time_point now) {
  Telegram telegram = CreateTelegram();
  if (dfc_) return ClassRequest();
  if (!commands_.empty()) {
    QLOG_DEBUG(kLog) << "Sending command";
    on_line_ = std::move(commands_.front());
    on_line_since_ = now;
    commands_.pop_front();
    telegram = on_line_->telegram;
  } else if (TakeDue(time_sync_due_, now, config_.time_sync_interval_sec)) {
    iec10x::FillClockSynchronisation(telegram);
  } else if (TakeDue(gi_due_, now, config_.gi_interval_sec)) {
    iec10x::FillInterrogation(telegram);
  } else {
    return ClassRequest();
  }
  return VariableRequest(std::move(telegram));
}

Bytes PollSession::ClassRequest() const {
  return FixedRequest(acd_ ? FunctionRequest::REQUEST_CLASS_1 : FunctionRequest::REQUEST_CLASS_2, true);
}

Bytes PollSession::FixedRequest(FunctionRequest function, bool fcv) const {
  Telegram telegram = CreateTelegram();
  telegram.control = RequestControlField::Make(function, fcb_, fcv);
  return telegram.MakeFixedFrame();
}

Bytes PollSession::VariableRequest(Telegram telegram) const {
  telegram.control = RequestControlField::Make(FunctionRequest::SEND_CONFIRM, fcb_, true);
  return telegram.MakeVariableFrame();
}

Telegram PollSession::CreateTelegram() const {
  Telegram telegram;
  config_.asdu.ApplyTo(telegram);
  telegram.link_address = static_cast<std::uint16_t>(config_.link_address);
  telegram.link_address_size = static_cast<std::uint8_t>(config_.link_size);
  return telegram;
}

std::optional<Telegram> PollSession::Decode(ByteView frame) const {
  // A single character, and a frame with a wrong check sum, leave the control field and the address as they are here.
  Telegram answer = CreateTelegram();
  const auto foreign = [&] { return answer.response().prm() || answer.link_address != config_.link_address; };
  try {
    answer.ReadFrame(frame);
  } catch (const std::exception&) {
    if (!foreign()) throw;
  }
  if (foreign()) return std::nullopt;
  QLOG_DEBUG(Telegram::DEBUG_ALIAS) << kGreen << answer;
  return answer;
}

void PollSession::OnAnswer(const Telegram& answer) {
  const FunctionResponse function = answer.response().function();
  if (std::optional<CommandData> command = std::exchange(on_line_, std::nullopt)) {
    if (function == FunctionResponse::ACK) {
      const Telegram& sent = command->telegram;
      if (auto crowded =
              sent_.Add(*command->signal, command->record, sent.objects.front(), sent.common_address, on_line_since_)) {
        ended_.push_back({crowded->signal, iec10x::SentCommands::Ending(*crowded)});
      }
    } else {
      QLOG_WARN(kLog) << "Command refused by the link layer: " << command->signal->input_topic << " -> "
                      << command->record.Str();
      ended_.push_back({command->signal, EchoOf(command->record, /*accepted=*/false)});
    }
  }
  unanswered_.clear();
  failures_ = 0;
  acd_ = answer.response().acd();
  // DFC is no refusal: the outstation has taken the frame, and says only that the next user data would overflow it.
  if (answer.response().dfc() && !dfc_) QLOG_WARN(kLog) << "DFC indicates an overflow condition";
  dfc_ = answer.response().dfc();
  switch (function) {
    case FunctionResponse::ACK:
    case FunctionResponse::USER_DATA:
    case FunctionResponse::NO_DATA:
      fcb_ = !fcb_;
      state_ = LinkState::kPolling;
      break;
    case FunctionResponse::LINK_STATUS:
      state_ = LinkState::kReset;
      break;
    default:
      state_ = LinkState::kRequestStatus;
  }
  handshake_answers_ = state_ == LinkState::kPolling ? 0 : std::min(handshake_answers_ + 1, kMaxHandshakeAnswers);
}

bool PollSession::CountFailure(LinkState when_lost) {
  const bool was_lost = lost();
  if (!was_lost) ++failures_;
  if (!lost()) return false;
  unanswered_.clear();
  state_ = when_lost;
  if (!was_lost) EndOnLine();
  return !was_lost;
}

// The outstation may have carried out any of them; the control centre must not wait for an answer that cannot come.
void PollSession::EndOnLine() {
  if (on_line_) {
    QLOG_WARN(kLog) << "Command on the line when the link was lost: " << on_line_->signal->input_topic << " -> "
                    << on_line_->record.Str();
    ended_.push_back({on_line_->signal, EchoOf(on_line_->record, /*accepted=*/false)});
    on_line_.reset();
  }
  for (const auto& sent : sent_.TakeAll()) {
    QLOG_WARN(kLog) << "Command not answered in full when the link was lost: " << sent.signal->input_topic << " -> "
                    << sent.record.Str();
    ended_.push_back({sent.signal, iec10x::SentCommands::Ending(sent)});
  }
}

std::vector<PollSession::Ended> PollSession::TakeEndedCommands(Clock::time_point now) {
  // Carried out once the outstation has room again, long after the control centre gave up on it, a command could run
  // twice.
  if (dfc_) {
    std::erase_if(commands_, [&](const CommandData& command) {
      if (command.queued + iec10x::SentCommands::kTimeout > now) return false;
      QLOG_WARN(kLog) << "Command not sent in time, the outstation has no room: " << command.signal->input_topic
                      << " -> " << command.record.Str();
      ended_.push_back({command.signal, EchoOf(command.record, /*accepted=*/false)});
      return true;
    });
  }
  for (const auto& sent : sent_.TakeExpired(now)) {
    QLOG_WARN(kLog) << "Command not answered in full in time: " << sent.signal->input_topic << " -> "
                    << sent.record.Str();
    ended_.push_back({sent.signal, iec10x::SentCommands::Ending(sent)});
  }
  return std::exchange(ended_, {});
}

void PollSession::QueueCommand(const ::iec10x::Signal& signal, const RedisRecord& record, Clock::time_point now) {
  Telegram telegram = CreateTelegram();
  if (iec10x::FillCommand(telegram, signal, record, kLog)) {
    commands_.push_back({&signal, record, std::move(telegram), now});
  }
}

std::deque<CommandData> PollSession::TakeRefusedCommands() {
  if (!lost() && handshake_answers_ < kMaxHandshakeAnswers) return {};
  return std::exchange(commands_, {});
}

}  // namespace quorin::iec101
