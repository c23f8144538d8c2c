#include "iec104_client.hpp"

#include <algorithm>

#include "quorin/iec10x/collector_asdu.hpp"
#include "quorin/log/colours.hpp"
#include "quorin/log/log.hpp"
#include "quorin/record_conventions.hpp"

namespace quorin::iec104 {
namespace {

using namespace log::colour;
using namespace std::chrono_literals;
using iec10x::StatusType;

constexpr auto kBeat = 1s;
constexpr auto kConnectTimeout = 30s;  // the standard's t0
constexpr auto kPauseAfterLoss = 1s;
constexpr auto kPauseAfterFailure = 10s;

}  // namespace

Iec104Client::Iec104Client(boost::asio::io_context& io, const StationConfig& config)
    : config_(config),
      session_(config, *this),
      resolver_(io),
      stream_(io),
      reconnect_timer_(io),
      beat_timer_(io),
      gi_timer_(io),
      time_sync_timer_(io),
      store_(io, {"iec104m-cli", config.alias, config.status_signals, kLog,
                  "ASDU: " + std::to_string(config.asdu.asdu_address)}),
      commands_(io),
      tracker_(ConnectionsTracker::TCP, "IEC104-collector", config.protocol, config.alias) {
  tracker_.disconnect(config.host);
  config.asdu.Check();
  iec10x::CheckRange("port", config.port, 1, 0xFFFF);
}

bool Iec104Client::Start() {
  if (!store_.Start()) return false;
  for (const auto& entry : config_.signals) {
    const ::iec10x::Signal& signal = entry.second;
    commands_.RegisterCommand(
        signal.input_topic, signal.output_topic,
        [this, &signal](const RedisRecord& record) { RequestCallback(signal, record); }, signal.select_ms);
  }
  if (!commands_.Start()) return false;
  Connect();
  return true;
}

void Iec104Client::Stop() {
  lifetime_.Reset();
  resolver_.cancel();
  reconnect_timer_.Cancel();
  store_.Stop();
  commands_.Stop();
  CloseLink();
  tracker_.disconnect_all();
}

void Iec104Client::Connect() {
  session_.ResetLink();
  QLOG_INFO(kLog) << "Connecting to " << config_.host << ":" << config_.port;
  resolver_.async_resolve(
      config_.host, std::to_string(config_.port),
      lifetime_.Guard([this](const Error& error, const Endpoints& endpoints) { ResolveCallback(error, endpoints); }));
}

void Iec104Client::ResolveCallback(const Error& error, const Endpoints& endpoints) {
  if (error) return ConnectFailed(error, StatusType::DEVICE_RUNNING);
  ConnectTo(endpoints.begin());
  store_.DeviceStatusPush(StatusType::DEVICE_RUNNING, iec10x::kStatusGood);
}

// The iterator shares the ownership of its list.
void Iec104Client::ConnectTo(Endpoints::const_iterator endpoint) {
  const tls::Target target{endpoint->endpoint().address().to_string(), endpoint->endpoint().port()};
  stream_.Connect(target, std::nullopt, kConnectTimeout, [this, next = std::next(endpoint)](const Error& error) {
    if (error && next != Endpoints::const_iterator()) return ConnectTo(next);
    ConnectCallback(error);
  });
}

void Iec104Client::ConnectCallback(const Error& error) {
  if (error) return ConnectFailed(error, StatusType::COMMUNICATION_STATUS);
  connected_ = true;
  tracker_.connect(config_.host);
  beat_timer_.Start(kBeat, [this] { LinkBeat(); });
  stream_.Start([this](ByteView bytes) { ReadCallback(bytes); },
                [this](const Error& reason) {
                  QLOG_WARN(kLog) << reason.message();
                  Reconnect();
                });
  RequestPeriodically(time_sync_timer_, config_.time_sync_interval_sec, iec10x::FillClockSynchronisation);
  RequestPeriodically(gi_timer_, config_.gi_interval_sec, iec10x::FillInterrogation);
}

void Iec104Client::ConnectFailed(const Error& error, StatusType status) {
  QLOG_WARN(kLog) << error.message();
  SetAllNotopical();
  store_.DeviceStatusPush(status, iec10x::kStatusFailed);
  reconnect_timer_.Start(kPauseAfterFailure, [this] { Connect(); });
}

void Iec104Client::ReadCallback(ByteView bytes) {
  try {
    session_.Receive(bytes);
  } catch (const FramingError& error) {
    QLOG_WARN(kLog) << kReset << "Error reading data: " << error.what();
    return Reconnect();
  }
  SendHeld();
}

void Iec104Client::LinkBeat() {
  beat_timer_.Start(kBeat, [this] { LinkBeat(); });
  if (!session_.LinkBeat()) return Reconnect();
  ExpireCommands();
}

void Iec104Client::Reconnect() {
  CloseLink();
  RefuseUnanswered();
  tracker_.disconnect(config_.host);
  ReportCommunication(false);
  reconnect_timer_.Start(kPauseAfterLoss, [this] { Connect(); });
}

void Iec104Client::CloseLink() {
  connected_ = false;
  stream_.Close();
  for (auto* timer : {&beat_timer_, &gi_timer_, &time_sync_timer_}) timer->Cancel();
}

// The outstation may have carried out those it was sent; the control centre must not wait for an answer that cannot
// come.
void Iec104Client::RefuseUnanswered() {
  for (const HeldCommand& held : std::exchange(held_, {})) {
    EndCommand(*held.signal, EchoOf(held.record, /*accepted=*/false), "link lost before data transfer started");
  }
  for (const auto& sent : sent_.TakeAll()) EndCommand(*sent.signal, iec10x::SentCommands::Ending(sent), "link lost");
}

// The command's only answer from here on.
void Iec104Client::EndCommand(const ::iec10x::Signal& signal, const RedisRecord& ending, const char* reason) {
  QLOG_WARN(kLog) << "Command without " << (ReadCot(ending) == cot::kTermination ? "termination (" : "confirmation (")
                  << reason << "): " << signal.input_topic << " -> " << ending.Str();
  store_.Publish(signal.output_topic, ending);
}

void Iec104Client::RequestPeriodically(Timer& timer, int interval_sec, void (*fill)(iec10x::Asdu&)) {
  if (interval_sec <= 0) return;
  timer.Start(session_.started() ? std::chrono::seconds(interval_sec) : kBeat,
              [this, &timer, interval_sec, fill] { RequestPeriodically(timer, interval_sec, fill); });
  if (!session_.started()) return;
  Telegram telegram = session_.CreateTelegram();
  fill(telegram);
  session_.Send(std::move(telegram));
}

void Iec104Client::RequestCallback(const ::iec10x::Signal& signal, const RedisRecord& record) {
  if (!connected_) {
    // Refused where it is seen, or a control centre would wait for a termination that never comes.
    QLOG_WARN(kLog) << "Refusing command (not connected): " << signal.input_topic << " -> " << record.Str();
    return store_.Publish(signal.output_topic, EchoOf(record, /*accepted=*/false));
  }
  Telegram telegram = session_.CreateTelegram();
  telegram.originator = 0;
  telegram.common_address = static_cast<std::uint32_t>(signal.common_address);
  if (!iec10x::FillCommand(telegram, signal, record, kLog)) return;
  if (session_.started()) return SendCommand(signal, record, std::move(telegram));
  // No I-frame goes out before STARTDT is confirmed. A command that waits longer than t1 for it is refused.
  QLOG_DEBUG(kLog) << "Holding command until data transfer starts: " << signal.input_topic << " -> " << record.Str();
  held_.push_back(
      {&signal, record, std::move(telegram), std::chrono::steady_clock::now() + std::chrono::seconds(config_.t1)});
  if (held_.size() > iec10x::SentCommands::kMost) {
    EndCommand(*held_.front().signal, EchoOf(held_.front().record, /*accepted=*/false), "too many held");
    held_.pop_front();
  }
}

void Iec104Client::SendHeld() {
  if (!connected_ || !session_.started()) return;
  for (HeldCommand& held : std::exchange(held_, {})) SendCommand(*held.signal, held.record, std::move(held.telegram));
}

void Iec104Client::SendCommand(const ::iec10x::Signal& signal, const RedisRecord& record, Telegram telegram) {
  const auto crowded =
      sent_.Add(signal, record, telegram.objects.front(), telegram.common_address, std::chrono::steady_clock::now());
  session_.Send(std::move(telegram));
  if (crowded) EndCommand(*crowded->signal, iec10x::SentCommands::Ending(*crowded), "too many unanswered");
}

// Each command ends by its own time-out: a held one after t1, a sent one when it has not been answered in full.
void Iec104Client::ExpireCommands() {
  const auto now = std::chrono::steady_clock::now();
  if (config_.t1 > 0) {
    std::erase_if(held_, [&](const HeldCommand& held) {
      if (held.deadline > now) return false;
      EndCommand(*held.signal, EchoOf(held.record, /*accepted=*/false), "data transfer not started within t1");
      return true;
    });
  }
  for (const auto& sent : sent_.TakeExpired(now))
    EndCommand(*sent.signal, iec10x::SentCommands::Ending(sent), "time-out");
}

// A lost Redis connection is not caught: it ends the program before the frame is confirmed to the outstation.
bool Iec104Client::HandleObjects(const Telegram& telegram) {
  bool stored = true;
  for (const iec10x::InformationObject& object : telegram.objects) {
    try {
      SaveSignal(object);
    } catch (const redis::ReplyError& error) {
      QLOG_WARN(kLog) << kReset << "Error reading data: " << error.what();
      stored = false;
    }
  }
  return stored;
}

void Iec104Client::SaveSignal(const iec10x::InformationObject& object) {
  const auto found = config_.signals.find({object.common_address, object.ioa});
  if (found == config_.signals.end()) return store_.AddToAutolist({object.common_address, object.ioa});
  if (iec10x::IsCommand(object.type) && !sent_.TakeAnswer(object, kLog)) return;
  QLOG_DEBUG(kLog) << "Saving signal " << object.common_address << ":" << object.ioa;
  store_.Save(found->second.output_topic, object.toRedisRecord());
}

void Iec104Client::ReportCommunication(bool good) {
  store_.DeviceStatusPush(StatusType::COMMUNICATION_STATUS, good ? iec10x::kStatusGood : iec10x::kStatusFailed);
}

void Iec104Client::SetAllNotopical() {
  for (const auto& [address, signal] : config_.signals) {
    if (iec10x::IsControl(signal)) continue;
    RedisRecord record = store_.Newest(signal.output_topic);
    if (record.Exists(RedisRecord::Flag::nt)) continue;
    record.Set(RedisRecord::Flag::nt);
    store_.Save(signal.output_topic, record);
  }
}

}  // namespace quorin::iec104
