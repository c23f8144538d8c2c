#include "session.hpp"

#include <boost/asio/io_context.hpp>

#include "quorin/iec10x/publisher_services.hpp"
#include "quorin/log/colours.hpp"
#include "quorin/log/log.hpp"

namespace quorin::iec104 {

using namespace log::colour;
using namespace publisher;

constexpr std::chrono::milliseconds kLinkBeat(500);

Iec104Session::Iec104Session(boost::asio::io_context& io, Host& host, std::uint64_t id,
                             const MasterStationConfig& config, ClientConfig& station, EventQueue& queue,
                             std::unique_ptr<tls::Stream> stream)
    : io_(io),
      host_(host),
      id_(id),
      config_(config),
      station_(station),
      queue_(queue),
      stream_(std::move(stream)),
      name_("Alias: " + station.alias + " IP: " + peer() + " | "),
      link_(*this, id, name_, station.link, queue),
      client_(io, "iec104s-session-cli"),
      lists_(client_, config, station),
      commands_(io),
      command_timeout_(io, station.command_timeout_ms, [this](Asdu asdu) { link_.Send(std::move(asdu)); }),
      gi_scheduler_(
          io, [this](Asdu asdu) { link_.Send(std::move(asdu)); }, [this] { EventAction(); }),
      link_beat_(io) {}

void Iec104Session::Handshake(const std::optional<tls::Context>& context, std::function<void()> on_verified) {
  if (!context) return on_verified();
  stream_->Handshake(context, std::chrono::seconds(station_.link.t1), [this, on_verified](const auto& error) {
    if (error) {
      LogError(log::kWarning, "TRANSPORT", "HandleHandshake", error);
      return CloseConn();
    }
    QLOG_INFO("TRANSPORT") << "TLS handshake successful!";
    on_verified();
  });
}

void Iec104Session::Init() {
  if (const bool connected = client_.Start(); !connected || !commands_.Start()) {
    QLOG_ERROR(kLog) << name_
                     << (connected ? redis::WithCause("Could not init command engine", commands_.failure())
                                   : redis::WithCause("Could not start redis client", client_.failure()));
    return CloseConn();
  }
  // Only a command signal is ever asked to carry out a command: HandleCommand wants the command's own type.
  for (const auto& [address, signal] : station_.signals) {
    if (!IsControlType(TypeOf(signal))) continue;
    commands_.RegisterCommand(
        signal.input_topic, signal.output_topic, [this](const CommandResponse& response) { CommandCallback(response); },
        signal.select_ms);
  }
  stream_->Start([this](ByteView bytes) { ReadHandler(bytes); },
                 [this](const boost::system::error_code& error) {
                   LogError(log::kError, kLog, "ReadHandler", error);
                   CloseConn();
                 });
  ArmLinkBeat();
  DeviceStatusPush(client_, station_, StatusType::DEVICE_RUNNING, kRunning);
  initialised_ = true;
}

void Iec104Session::CloseConn() {
  if (std::exchange(ended_, true)) return;
  const bool was_live = std::exchange(initialised_, false);
  lifetime_.Reset();
  link_beat_.Cancel();
  link_.Close();
  commands_.Stop();
  if (stream_->is_open()) QLOG_DEBUG(kLog) << name_ << kBoldRed << "Closing socket ... " << kReset;
  stream_->Close();
  host_.OnEnded();
  if (was_live && !host_.HasLiveSession(station_)) {
    DeviceStatusPush(client_, station_, StatusType::DEVICE_RUNNING, kNotRunning);
  }
  client_.Stop();
}

void Iec104Session::TimeSync(bool synchronised) {
  time_synchronised_ = synchronised;
  QLOG_DEBUG(kLog) << "Session: " << id_ << " | " << TimeSyncText(synchronised);
}

void Iec104Session::OnStarted() {
  host_.CheckPrimaryConnection(*this);
  station_.tracker.connect(peer());
  ScanLists();
}

void Iec104Session::OnStopped() {
  station_.tracker.disconnect(peer());
  gi_scheduler_.Stop();
}

void Iec104Session::ReadHandler(ByteView bytes) {
  link_.Receive(bytes);
  // An acknowledgement may have made room for the events that were held back.
  if (!lists_.drained() && !link_.WindowFull()) EventAction();
}

void Iec104Session::ArmLinkBeat() {
  link_beat_.Start(kLinkBeat, [this] {
    ArmLinkBeat();
    link_.LinkBeat();
    if (started() && Now() >= next_scan_) ScanLists();
  });
}

void Iec104Session::LogError(int level, const char* prefix, const char* where,
                             const boost::system::error_code& error) const {
  QLOG(level, prefix) << name_ << where << " | Error: " << error.message() << " Code: " << error.value();
}

}  // namespace quorin::iec104
