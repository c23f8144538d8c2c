#include "quorin/iec10x/publisher_events.hpp"
#include "quorin/log/colours.hpp"
#include "quorin/log/log.hpp"
#include "secondary_station.hpp"

namespace quorin::iec101 {

namespace ft12 = iec10x::ft12;

constexpr std::uint8_t kDirectionBit = 0x80;

Telegram SecondaryStation::CreateTelegram(Asdu asdu) const {
  Telegram telegram{std::move(asdu)};
  telegram.link_address_size = static_cast<std::uint8_t>(config_.link_size);
  telegram.link_address = static_cast<std::uint16_t>(config_.link_address);
  return telegram;
}

void SecondaryStation::HandleFrame(ByteView frame) {
  Telegram telegram = CreateTelegram(config_.EmptyAsdu());
  // A frame that is sound itself gets its link answer, whatever its ASDU holds; the master would repeat it otherwise,
  // and reset the link after its retries.
  const std::size_t asdu_start = ft12::kVariableHeader + 1 + static_cast<std::size_t>(config_.link_size);
  std::string asdu_fault;
  bool unsupported = false;
  try {
    telegram.ReadFrame(frame);
  } catch (const std::bad_alloc&) {
    unsupported = true;
    asdu_fault = "Unsupported ASDU type " + std::to_string(static_cast<int>(telegram.type));
  } catch (const DecodeError& error) {
    // The control field is read only once the frame has passed its checks, and a master's has PRM set.
    const bool sound = frame.size() >= asdu_start + 2 && telegram.request().prm();
    if (!sound || telegram.start != Telegram::FRAME_START_VARIABLE) throw;
    asdu_fault = error.what();
  }
  QLOG_DEBUG("FRAME") << log::colour::kGreen << telegram;
  if (telegram.link_address != config_.link_address) return;
  owner_.OnAddressed();

  request_ = telegram.request();
  if (request_.fcv()) {
    if (request_.fcb() == last_fcb_) {
      QLOG_DEBUG(kLog) << "Repeating last frame";
      return Transmit(last_frame_);
    }
    last_fcb_ = request_.fcb();
    unconfirmed_.reset();
  }

  if (telegram.start == Telegram::FRAME_START_FIXED) {
    HandleFixedFrame();
  } else if (telegram.start == Telegram::FRAME_START_VARIABLE) {
    const ByteView asdu = frame.subspan(asdu_start, frame.size() - asdu_start - 2);
    if (asdu_fault.empty()) {
      HandleUserData(telegram, asdu);
    } else {
      QLOG_ERROR(kLog) << asdu_fault;
      if (unsupported) Mirror(asdu, iec10x::ACTIVATION);
    }
    // Queued first, an answer makes the acknowledgement ask for a class 1 poll.
    if (request_.function() == FunctionRequest::SEND_CONFIRM) RespondAck();
  }
}

void SecondaryStation::HandleFixedFrame() {
  switch (request_.function()) {
    case FunctionRequest::RESET_LINK:
      ResetLink();
      return RespondAck();
    case FunctionRequest::RESET_USER:
      return RespondAck();
    case FunctionRequest::REQUEST_LINK_STATUS:
      return RespondFixed(FunctionResponse::LINK_STATUS);
    case FunctionRequest::REQUEST_CLASS_1:
      return Class1Response();
    case FunctionRequest::REQUEST_CLASS_2:
      return Class2Response();
    default:
      QLOG_WARN(kLog) << "Unknown request";
      return RespondAck();
  }
}

// A reset is how a master recovers from a bad line, so it must cost no event. It no longer waits for any answer.
void SecondaryStation::ResetLink() {
  last_fcb_ = false;
  if (auto sent = std::exchange(unconfirmed_, std::nullopt)) sent->source->PutBack(std::move(sent->asdu));
  for (DataClass* data : {&class1_, &class2_}) {
    data->confirmations.clear();
    data->events.DropCommandAnswers();
  }
  interrogation_.clear();
  mirrors_.clear();
  clock_reply_.reset();
  delay_reply_.reset();
}

void SecondaryStation::RespondFixed(FunctionResponse function) {
  if (config_.single_byte_ack && !AccessDemand() && function != FunctionResponse::LINK_STATUS) {
    return Respond({Telegram::FRAME_SINGLE_ACK});
  }
  Telegram telegram = CreateTelegram({});
  telegram.control = ResponseControlField::Make(function, AccessDemand());
  Respond(telegram.MakeFixedFrame());
}

void SecondaryStation::RespondVariable(Asdu asdu) {
  Telegram telegram = CreateTelegram(std::move(asdu));
  telegram.control =
      ResponseControlField::Make(FunctionResponse::USER_DATA, AccessDemand()) | (request_.octet & kDirectionBit);
  publisher::TimeQualityhandle(telegram, time_synchronised_);
  Respond(publisher::EncodeWhatFits(telegram, [&] { return telegram.MakeVariableFrame(); }));
}

void SecondaryStation::RespondOldest(std::deque<Asdu>& waiting) {
  Asdu oldest = std::move(waiting.front());
  waiting.pop_front();
  RespondVariable(std::move(oldest));
}

void SecondaryStation::RespondMirror() {
  const Bytes asdu = std::move(mirrors_.front());
  mirrors_.pop_front();
  ByteWriter body;
  body.U8(ResponseControlField::Make(FunctionResponse::USER_DATA, AccessDemand()) | (request_.octet & kDirectionBit));
  body.UintLe(static_cast<std::uint16_t>(config_.link_address), static_cast<std::size_t>(config_.link_size));
  Respond(ft12::VariableFrame(body.Append(asdu).bytes()));
}

void SecondaryStation::RespondEvents(EventBuffer& events) {
  Asdu oldest = events.Pop();
  if (request_.fcv()) unconfirmed_ = {&events, oldest};
  RespondVariable(std::move(oldest));
}

void SecondaryStation::Respond(const Bytes& frame) {
  // A master may ask for the link's status between a lost answer and its repetition.
  if (request_.fcv() || request_.function() == FunctionRequest::RESET_LINK) last_frame_ = frame;
  Transmit(frame);
}

void SecondaryStation::Transmit(const Bytes& frame) {
  if (frame.empty()) return;
  if (std::ssize(frame) > config_.message_size) {
    QLOG_WARN(kLog) << "Message is longer than allowed! (" << frame.size() << ")";
  }
  if (log::LevelValid(log::kDebug)) {
    Telegram telegram = CreateTelegram(config_.EmptyAsdu());
    try {
      telegram.ReadFrame(frame);
    } catch (const std::exception&) {
      // A refusal mirrors a type that we cannot read. What was read of it is shown, and the frame still goes.
    }
    QLOG_DEBUG("FRAME") << log::colour::kMagenta << telegram;
  }
  owner_.Write(frame);
}

}  // namespace quorin::iec101
