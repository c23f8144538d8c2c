#include "client_session.hpp"

#include <algorithm>

#include "quorin/log/log.hpp"

namespace quorin::iec104 {
namespace {

using Format = Telegram::Format;
using UType = Telegram::UType;

// Counts a beat. A limit of 0 or less is never reached.
bool Reaches(int& count, int limit) { return limit > 0 && ++count >= limit; }

}  // namespace

void ClientSession::ResetLink() {
  splitter_.Clear();
  link_ = {.started = !config_.send_dt};
}

void ClientSession::Receive(ByteView bytes) {
  QLOG_DEBUG("TCP") << "\033[0;34m" << log::GetHexStr(bytes);
  splitter_.Append(bytes);
  while (const auto apdu = splitter_.Next()) HandleApdu(*apdu);
}

void ClientSession::HandleApdu(ByteView apdu) {
  link_.t3 = 0;
  link_.test_age.reset();

  Telegram telegram = CreateTelegram();
  bool good = true;
  try {
    telegram.ReadFrame(apdu);
    QLOG_DEBUG(kLog) << "\033[0;35m" << telegram;
  } catch (const DecodeError& error) {
    QLOG_WARN(kLog) << "\033[0mError reading data: " << error.what();
    good = false;
  }

  // The outstation has counted an I-frame whether or not we can read it.
  if (telegram.format == Format::I) {
    good = HandleIFrame(telegram, good);
  } else if (good) {
    telegram.format == Format::U ? HandleUFrame(telegram) : HandleSFrame(telegram);
  }
  owner_.ReportCommunication(good);
}

void ClientSession::HandleUFrame(const Telegram& telegram) {
  // clang-format off
  switch (telegram.utype) {
    case UType::START_ACT: SendU(UType::START_CNF); break;
    case UType::STOP_ACT: SendU(UType::STOP_CNF); break;
    case UType::TEST_ACT: SendU(UType::TEST_CNF); break;
    case UType::START_CNF: link_.started = true; break;
    case UType::STOP_CNF: link_.started = false; break;
    case UType::TEST_CNF: break;
  }
  // clang-format on
}

void ClientSession::HandleSFrame(const Telegram& telegram) {
  TakeConfirmation(telegram.nr, "Link should be restarted due too many confirmed frames");
  QLOG_DEBUG(kLog) << "Unconfirmed sent messages: " << sent_unconfirmed() << ")";
}

bool ClientSession::HandleIFrame(const Telegram& telegram, bool decoded) {
  link_.counters.ReceivedIFrame({});
  const bool stored = decoded && owner_.HandleObjects(telegram);
  if (link_.counters.unacknowledged_received() >= config_.rwt) {
    QLOG_INFO(kLog) << "Receive window: Confirming received frames";
    SendS();
  }
  TakeConfirmation(telegram.nr, "Link should be restarteddue too many confirmed frames");
  return stored;
}

void ClientSession::TakeConfirmation(std::uint16_t nr, const char* complaint) {
  const std::optional<int> confirmed = link_.counters.Acknowledge(nr);
  if (!confirmed) {
    // An earlier frame's number confirms nothing, and must not stop t1 for the frames after it.
    if (SequenceDistance(nr, link_.counters.send_number()) <= link_.numbers_used) return;
    QLOG_DEBUG(kLog) << complaint;
    link_.counters.Acknowledge(link_.counters.send_number());
  }
  // A busy link may always have a frame outstanding; it is healthy as long as the confirmations advance.
  if (confirmed != 0) link_.t1 = 0;
}

bool ClientSession::LinkBeat() {
  if (!link_.started) SendU(UType::START_ACT);

  if (sent_unconfirmed() > 0 && Reaches(link_.t1, config_.t1)) {
    QLOG_NOTICE(kLog) << "t1 timeout expired: Sent frames are not yet confirmed, restarting link";
    QLOG_DEBUG(kLog) << "Sent: " << link_.counters.send_number();
    QLOG_DEBUG(kLog) << "Received: " << link_.counters.receive_number();
    return false;
  }
  if (link_.counters.unacknowledged_received() > 0 && ++link_.t2 >= config_.t2) {
    QLOG_INFO(kLog) << "t2 timeout expired: Confirming received frames";
    SendS();
  }
  SuperviseIdleLink();
  return true;
}

void ClientSession::SuperviseIdleLink() {
  if (link_.test_age && Reaches(*link_.test_age, config_.t1)) {
    QLOG_NOTICE(kLog) << "No answer to the test frame";
    link_.test_age.reset();
    owner_.ReportCommunication(false);
  }
  if (Reaches(link_.t3, config_.t3)) {
    QLOG_INFO(kLog) << "t3 timeout expired: no info received, sending test frame";
    link_.t3 = 0;
    if (!link_.test_age) link_.test_age = 0;
    SendU(UType::TEST_ACT);
  }
}

Telegram ClientSession::CreateTelegram() const {
  Telegram telegram;
  config_.asdu.ApplyTo(telegram);
  telegram.originator = static_cast<std::uint16_t>(config_.originator);
  return telegram;
}

void ClientSession::Send(Telegram telegram) {
  telegram.ns = link_.counters.send_number();
  telegram.nr = link_.counters.receive_number();
  const Bytes apdu = telegram.MakeFrame();
  QLOG_DEBUG("TCP") << "\033[0;33m" << log::GetHexStr(apdu);
  QLOG_DEBUG(kLog) << "\033[0;32m" << telegram;
  owner_.Write(apdu);

  if (telegram.format == Format::U) return;
  if (telegram.format == Format::I) {
    link_.counters.SentIFrame();
    link_.numbers_used = std::min(link_.numbers_used + 1, kSequenceMask / 2);
  } else {
    link_.counters.SentSFrame();
  }
  link_.t2 = 0;
}

void ClientSession::SendU(UType type) {
  Telegram telegram;
  telegram.format = Format::U;
  telegram.utype = type;
  Send(std::move(telegram));
}

void ClientSession::SendS() {
  Telegram telegram;
  telegram.format = Format::S;
  Send(std::move(telegram));
}

}  // namespace quorin::iec104
