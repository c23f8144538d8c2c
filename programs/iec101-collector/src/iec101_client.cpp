#include "iec101_client.hpp"

#include <termios.h>

#include "quorin/iec10x/collector_asdu.hpp"
#include "quorin/io/stop.hpp"
#include "quorin/record_conventions.hpp"
#include "quorin/redis/message.hpp"

namespace quorin::iec101 {
namespace {

namespace ft12 = iec10x::ft12;
using iec10x::StatusType;
using std::chrono::milliseconds;

constexpr int kCharacterTimeoutMs = 300;

bool StartsFrame(std::uint8_t octet) {
  return octet == ft12::kStartFixed || octet == ft12::kStartVariable || octet == ft12::kSingleAck ||
         octet == ft12::kSingleNack;
}

}  // namespace

Iec101Client::Iec101Client(boost::asio::io_context& io, StationConfig config)
    : io_(io),
      config_(std::move(config)),
      session_(config_),
      port_(io, config_.serial),
      poll_timer_(io),
      store_(io, {"iec101m-cli", config_.alias, config_.status_signals, kLog,
                  "LINK: " + std::to_string(config_.link_address)}),
      commands_(io),
      tracker_(ConnectionsTracker::SERIAL, "IEC101-collector", config_.protocol, config_.alias) {
  port_.char_timeout_ms = kCharacterTimeoutMs;
  tracker_.disconnect(config_.serial.device);
}

void Iec101Client::Start() {
  if (!port_.Open()) throw std::runtime_error(port_.last_error);
  for (const auto& entry : config_.signals) {
    for (const ::iec10x::Signal& signal : entry.second) {
      if (!iec10x::IsControl(signal)) continue;
      commands_.RegisterCommand(
          signal.input_topic, signal.output_topic,
          [this, &signal](const RedisRecord& record) { CommandCallback(signal, record); }, signal.select_ms);
    }
  }
  if (!store_.Start() || !commands_.Start()) throw std::runtime_error("Redis cannot be reached");
  store_.DeviceStatusPush(StatusType::DEVICE_RUNNING, iec10x::kStatusGood);
  poll_timer_.Start({}, [this] { PollCallback(); });
}

void Iec101Client::Stop() {
  poll_timer_.Cancel();
  commands_.Stop();
  // First, because the status record fails when Redis is why we stop.
  tracker_.disconnect_all();
  store_.DeviceStatusPush(StatusType::DEVICE_RUNNING, iec10x::kStatusFailed);
  store_.Stop();
  port_.Close();
}

void Iec101Client::PollCallback() {
  RefuseCommands();
  Poll();
  RefuseCommands();
  poll_timer_.Start(milliseconds(config_.poll_interval_ms), [this] { PollCallback(); });
}

// Other handlers run inside the reads. They only queue commands, and a stop waits until the answer is stored.
void Iec101Client::Poll() {
  const io::Uninterruptible whole_exchange(io_);
  // What is left of a late or garbled answer would pass for the answer to this request.
  ::tcflush(port_.Socket().native_handle(), TCIFLUSH);
  port_.Write(session_.NextRequest(Clock::now()));

  const auto deadline = Clock::now() + milliseconds(config_.poll_timeout_ms);
  for (Bytes frame = ReadFrame(deadline); !frame.empty(); frame = ReadFrame(deadline)) {
    if (HandleFrame(frame)) return;
  }
  HandleSilence();
}

// As much as arrives of the first frame that begins before the deadline.
Bytes Iec101Client::ReadFrame(Clock::time_point deadline) {
  Bytes frame;
  do {
    port_.io_timeout_ms = static_cast<int>(std::chrono::ceil<milliseconds>(deadline - Clock::now()).count());
    if (port_.io_timeout_ms <= 0) return {};
    frame = port_.Read(1);
  } while (!frame.empty() && !StartsFrame(frame.front()));
  if (frame.empty() || frame.front() == ft12::kSingleAck) return frame;

  port_.io_timeout_ms = config_.poll_timeout_ms;
  const auto fill_up_to = [&](std::size_t length) {
    const Bytes more = port_.Read(length - std::min(length, frame.size()));
    frame.insert(frame.end(), more.begin(), more.end());
    return frame.size() == length;
  };
  if (fill_up_to(config_.link_size + 4) && frame.front() == ft12::kStartVariable) {
    fill_up_to(frame[1] + ft12::kVariableOverhead);
  }
  return frame;
}

// False if the frame was not the outstation's.
bool Iec101Client::HandleFrame(ByteView frame) {
  try {
    const std::optional<Telegram> answer = session_.Decode(frame);
    if (!answer) return false;
    for (const iec10x::InformationObject& object : answer->objects) {
      // A key that Redis refuses costs only its own value. Taken for a bad answer, it would have the answer repeated
      // until the link is lost, and the station's other values with it.
      try {
        SaveSignal(object);
      } catch (const redis::ReplyError& error) {
        QLOG_WARN(kLog) << "Object " << object.common_address << ":" << object.ioa << " not stored: " << error.what();
      }
    }
    session_.OnAnswer(*answer);
  } catch (const redis::ConnectionError&) {
    throw;
  } catch (const std::exception& error) {
    HandleBadAnswer(error);
    return true;
  }
  ReportCommunication(true);
  return true;
}

void Iec101Client::HandleSilence() {
  const bool just_lost = session_.OnSilence();
  if (session_.lost()) SetAllNotopical();
  if (just_lost) ReportCommunication(false);
}

void Iec101Client::HandleBadAnswer(const std::exception& error) {
  QLOG_DEBUG(kLog) << error.what();
  SetAllNotopical();
  if (session_.OnBadAnswer()) ReportCommunication(false);
}

void Iec101Client::SaveSignal(const iec10x::InformationObject& object) {
  const auto found = config_.signals.find(StationConfig::Address(object.common_address, object.ioa));
  if (found == config_.signals.end()) return store_.AddToAutolist({object.common_address, object.ioa});
  if (iec10x::IsCommand(object.type) && !session_.TakeAnswer(object)) return;
  const RedisRecord record = object.toRedisRecord();
  for (const ::iec10x::Signal& signal : found->second) store_.Save(signal.output_topic, record);
}

void Iec101Client::CommandCallback(const ::iec10x::Signal& signal, const RedisRecord& record) {
  QLOG_DEBUG(kLog) << "Command received: " << record.Str();
  session_.QueueCommand(signal, record, Clock::now());
}

void Iec101Client::RefuseCommands() {
  for (const CommandData& command : session_.TakeRefusedCommands()) {
    QLOG_WARN(kLog) << "Refusing command (link is down): " << command.signal->input_topic << " -> "
                    << command.record.Str();
    store_.Publish(command.signal->output_topic, EchoOf(command.record, /*accepted=*/false));
  }
  for (const PollSession::Ended& ended : session_.TakeEndedCommands(Clock::now())) {
    store_.Publish(ended.signal->output_topic, ended.record);
  }
}

void Iec101Client::ReportCommunication(bool good) {
  good ? tracker_.connect(config_.serial.device) : tracker_.disconnect(config_.serial.device);
  store_.DeviceStatusPush(StatusType::COMMUNICATION_STATUS, good ? iec10x::kStatusGood : iec10x::kStatusFailed);
}

void Iec101Client::SetAllNotopical() {
  for (const auto& entry : config_.signals) {
    for (const ::iec10x::Signal& signal : entry.second) {
      if (iec10x::IsControl(signal)) continue;
      RedisRecord record = store_.Newest(signal.output_topic);
      if (record.Exists(RedisRecord::Flag::nt)) continue;
      record.Set("cot", cot::kSpontaneous);
      record.Set(RedisRecord::Flag::nt);
      store_.Save(signal.output_topic, record);
    }
  }
}

}  // namespace quorin::iec101
