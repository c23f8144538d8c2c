#include "link_control.hpp"

#include <algorithm>

#include "quorin/iec10x/publisher_events.hpp"
#include "quorin/log/colours.hpp"
#include "quorin/log/log.hpp"

namespace quorin::iec104 {
namespace {

using namespace log::colour;
using namespace publisher;
using Format = Telegram::Format;
using UType = Telegram::UType;

// A collector passes an outstation's refusal up with its own cause, such as 47, so the type counts too.
bool IsAnswer(const Asdu& asdu) {
  return IsControlType(asdu.type) || (asdu.cause >= iec10x::ACTIVATION && asdu.cause <= iec10x::ACTIVATION_TERM) ||
         asdu.cause == iec10x::INTERROGATED;
}

double Seconds(LinkControl::Clock::duration duration) {
  return static_cast<double>(std::chrono::floor<std::chrono::milliseconds>(duration).count()) / 1000;
}

}  // namespace

LinkControl::LinkControl(Owner& owner, std::uint64_t session_id, std::string name, const LinkSettings& settings,
                         EventQueue& queue)
    : owner_(owner), session_id_(session_id), name_(std::move(name)), settings_(settings), queue_(queue) {}

Telegram LinkControl::CreateTelegram() const { return Telegram{settings_.empty_asdu}; }

void LinkControl::Receive(ByteView bytes) {
  splitter_.Append(bytes);
  while (!closed_) {
    const std::optional<Telegram> telegram = NextTelegram(bytes);
    if (!telegram) return;
    state_.Heard(owner_.Now());
    switch (telegram->format) {
      case Format::U:
        HandleUFrame(telegram->utype);
        break;
      case Format::S:
        // Also while stopped: a master acknowledges the frames that crossed its STOPDT.
        Acknowledge("S", telegram->nr);
        break;
      case Format::I:
        HandleIFrame(*telegram);
        break;
    }
  }
}

std::optional<Telegram> LinkControl::NextTelegram(ByteView received) {
  std::optional<Bytes> apdu;
  try {
    if (!(apdu = splitter_.Next())) return std::nullopt;
    QLOG_DEBUG("FRAME") << name_ << kBlue << log::GetHexStr(*apdu) << kReset;
    Telegram telegram = CreateTelegram();
    telegram.ReadFrame(*apdu);
    QLOG_DEBUG(kLog) << name_ << kMagenta << telegram << kReset;
    return telegram;
  } catch (const DecodeError& error) {
    Fail(std::string("Error reading data ") + kBlue + log::GetHexStr(apdu ? ByteView(*apdu) : received) + kReset +
         ": " + error.what());
    return std::nullopt;
  }
}

void LinkControl::HandleUFrame(UType function) {
  switch (function) {
    case UType::START_ACT:
      SendU(UType::START_CNF);
      if (!started_) Start();
      break;
    case UType::STOP_ACT:
      if (state_.unacknowledged_received() > 0) SendS();
      SendU(UType::STOP_CNF);
      if (started_) Stop();
      break;
    case UType::TEST_ACT:
      SendU(UType::TEST_CNF);
      break;
    case UType::TEST_CNF:
      state_.TestConfirmed();
      break;
    default:
      break;
  }
}

void LinkControl::HandleIFrame(const Telegram& telegram) {
  if (!started_) return Fail("I frame while data transfer is stopped, dropping session ...");
  if (telegram.ns != state_.receive_number()) {
    return Fail("Sequence error: N(S) " + std::to_string(telegram.ns) + " instead of " +
                std::to_string(state_.receive_number()) + ", dropping session ...");
  }
  state_.ReceivedIFrame(owner_.Now());
  if (state_.unacknowledged_received() == settings_.w) {
    QLOG_DEBUG(kLog) << name_ << kBoldCyan << "Receive window -> Sending confirmation about received telegrams"
                     << kReset;
    SendS();
  }
  if (Acknowledge("I", telegram.nr)) owner_.OnAsdu(telegram);
}

bool LinkControl::Acknowledge(const std::string& format, std::uint16_t nr) {
  const std::uint16_t first = state_.acknowledged();
  const std::optional<int> count = state_.Acknowledge(nr);
  if (!count) {
    Fail(kRed + (" Master's " + format) + " frame confirmed too much telegrams, dropping session" +
         (format == "I" ? " ..." : "...") + kReset);
    return false;
  }
  QLOG_DEBUG(kLog) << name_ << kCyan << format << " frame confirms " << *count << " telegrams" << kReset;
  queue_.RemoveUnconfirmedUnits(session_id_, first, nr);
  CheckForUnsent();
  return true;
}

void LinkControl::Start() {
  QLOG_DEBUG(kLog) << name_ << kBoldCyan << "Session started!" << kReset;
  started_ = true;
  queue_.ResetQueueUnitsStatus(session_id_);
  CheckForUnsent();
  owner_.OnStarted();
}

void LinkControl::Stop() {
  QLOG_DEBUG(kLog) << name_ << kBoldCyan << "Session stopped!" << kReset;
  started_ = false;
  owner_.OnStopped();
}

void LinkControl::Close() {
  closed_ = true;
  if (started_) Stop();
}

void LinkControl::Fail(const std::string& reason) {
  QLOG_WARN(kLog) << name_ << reason;
  Close();
  owner_.OnFailed();
}

void LinkControl::LinkBeat() {
  if (closed_) return;
  const Clock::time_point now = owner_.Now();
  const auto oldest_sent = started_ ? queue_.GetLastUnconfirmedTimestamp().value_or(now) : now;
  const double t1 = Seconds(std::max(state_.TestAge(now), now - oldest_sent));
  const double t2 = Seconds(state_.UnacknowledgedAge(now));
  const double t3 = Seconds(state_.Silence(now));
  QLOG_DEBUG("TIMEOUT_COUNT") << name_ << kCyan << "t1: " << t1 << "  t2: " << t2 << "  t3: " << t3 << kReset;

  if (t1 >= settings_.t1) {
    return Fail(std::string(kRed) + " t1 expired -> Master station can't confirm sent telegram, closing session" +
                kReset);
  }
  if (t2 >= settings_.t2) {
    QLOG_DEBUG(kLog) << name_ << kYellow << "t2 expired -> Sending confirmation to master about received telegram"
                     << kReset;
    SendS();
  }
  // A peer that has said nothing yet is tested at the first beat.
  if ((t3 >= settings_.t3 || !state_.heard()) && !state_.test_pending()) {
    QLOG_DEBUG(kLog) << name_ << kYellow << "t3 expired -> No info received, sending test frame" << kReset;
    SendU(UType::TEST_ACT);
    state_.SentTest(now);
  }
}

void LinkControl::Send(iec10x::Asdu asdu) {
  if (Queue(std::move(asdu))) CheckForUnsent();
}

void LinkControl::Send(std::vector<iec10x::Asdu> asdus) {
  bool queued = false;
  for (iec10x::Asdu& asdu : asdus) queued = Queue(std::move(asdu)) || queued;
  if (queued) CheckForUnsent();
}

bool LinkControl::Queue(iec10x::Asdu asdu) {
  if (!started_ || WindowFull()) {
    QLOG_DEBUG(kLog) << name_ << kRed << "Send queue already full or session not enabled, adding to unsent" << kReset;
  }
  if (!started_) return false;
  Telegram telegram{std::move(asdu)};
  queue_.Add(EncodeWhatFits(telegram, [&] { return telegram.MakeFrame(); }), IsAnswer(telegram));
  return true;
}

void LinkControl::CheckForUnsent() {
  // What the window lets go goes out in one write.
  outgoing_.clear();
  while (started_ && queue_.GetUnsentTelCount() > 0 && !WindowFull()) {
    Bytes& frame = queue_.SendNext(state_.send_number(), owner_.Now());
    WriteSequenceNumbers(frame, state_.send_number(), state_.receive_number());
    state_.SentIFrame();
    Check(frame);
    outgoing_.insert(outgoing_.end(), frame.begin(), frame.end());
  }
  if (!outgoing_.empty()) owner_.Write(outgoing_);
}

void LinkControl::SendS() {
  Telegram telegram;
  telegram.format = Format::S;
  telegram.nr = state_.receive_number();
  state_.SentSFrame();
  Transmit(telegram.MakeFrame());
}

void LinkControl::SendU(UType function) {
  Telegram telegram;
  telegram.format = Format::U;
  telegram.utype = function;
  Transmit(telegram.MakeFrame());
}

void LinkControl::Transmit(ByteView frame) {
  Check(frame);
  owner_.Write(frame);
}

void LinkControl::Check(ByteView frame) const {
  if (std::ssize(frame) > settings_.message_size) {
    QLOG_WARN(kLog) << name_ << "Message is longer than allowed! (" << frame.size() << ")";
  }
  if (!log::LevelValid(log::kDebug)) return;
  QLOG_DEBUG("FRAME") << name_ << kYellow << log::GetHexStr(frame) << kReset;
  Telegram telegram = CreateTelegram();
  telegram.ReadFrame(frame);
  QLOG_DEBUG(kLog) << name_ << kGreen << telegram << kReset;
}

}  // namespace quorin::iec104
