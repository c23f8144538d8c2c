#include "iec101_publisher.hpp"

#include <thread>

#include "quorin/clockmux/clockmux.hpp"
#include "quorin/daemon/json.hpp"
#include "quorin/iec10x/publisher_feed.hpp"
#include "quorin/iec10x/publisher_services.hpp"
#include "quorin/iec10x/system_status.hpp"
#include "quorin/io/serial_port.hpp"
#include "quorin/io/stop.hpp"
#include "quorin/redis_command.hpp"
#include "quorin/timer.hpp"
#include "secondary_station.hpp"

namespace quorin::iec101 {
namespace {

using namespace publisher;

constexpr int kCharacterTimeoutMs = 500;
constexpr int kCouldNotStart = 3;

// Joins the station to its serial line and to Redis. The event loop runs inside the reads of the line, so events,
// command answers and timers are handled between frames only.
class Iec101Publisher final : public daemon::Service, private SecondaryStation::Owner {
 public:
  Iec101Publisher(boost::asio::io_context& io, MasterStationConfig config)
      : io_(io),
        config_(std::move(config)),
        port_(io, config_.serial),
        subscriber_(io, "iec101s-sub"),
        client_(io, "iec101s-cli"),
        watcher_(io, "iec101s-monitor", client_),
        commands_(io),
        feed_(io, config_, client_, [] {}),
        station_(*this, config_),
        tracker_(ConnectionsTracker::SERIAL, "IEC101-publisher", config_.protocol, config_.alias),
        keep_alive_(io) {
    port_.char_timeout_ms = kCharacterTimeoutMs;
    watcher_.ServiceBind(SystemStatus::kTimeSynchronisation, [this](bool synchronised) {
      QLOG_DEBUG(kLog) << TimeSyncText(synchronised);
      station_.TimeSync(synchronised);
    });
    TrackLine(false);
  }

  void Start() override {
    QLOG_INFO(kLog) << "Starting...";
    if (!client_.Start()) throw daemon::StartError("Could not start redis client", kCouldNotStart);
    if (!subscriber_.Start()) throw daemon::StartError("Could not start signal subscriber", kCouldNotStart);
    if (!commands_.Init()) throw daemon::StartError("Could not init command engine", kCouldNotStart);
    feed_.Subscribe(subscriber_, /*recall=*/true);
    DeviceStatusPush(client_, config_, StatusType::DEVICE_RUNNING, kRunning);
    if (!port_.Open()) throw daemon::StartError(port_.last_error, kCouldNotStart);
  }

  void Launch() override {
    while (!io::StopRequested(io_)) {
      ArmKeepAlive();
      const Bytes frame = ReadFrame();
      try {
        station_.HandleFrame(frame);
      } catch (const std::exception& error) {
        QLOG_ERROR(kLog) << error.what();
      }
    }
  }

  void Stop() override {
    TrackLine(false);
    feed_.Flush();
    DeviceStatusPush(client_, config_, StatusType::DEVICE_RUNNING, kNotRunning);
  }

 private:
  // What arrived of the next frame; a pause leaves it short.
  Bytes ReadFrame() {
    Bytes frame;
    port_.io_timeout_ms = 0;
    while (frame.empty()) frame = port_.Read(1);

    port_.io_timeout_ms = kCharacterTimeoutMs;
    const auto read_up_to = [&](std::size_t length) {
      const Bytes more = port_.Read(length - frame.size());
      frame.insert(frame.end(), more.begin(), more.end());
      return frame.size() == length;
    };
    if (frame[0] == Telegram::FRAME_START_FIXED) {
      read_up_to(*iec10x::ft12::FrameLength(frame, static_cast<std::size_t>(config_.link_size)));
    } else if (frame[0] == Telegram::FRAME_START_VARIABLE && read_up_to(2)) {
      read_up_to(frame[1] + iec10x::ft12::kVariableOverhead);
    }
    return frame;
  }

  void ArmKeepAlive() {
    keep_alive_.Start(std::chrono::seconds(config_.keep_alive_timeout), [this] { TrackLine(false); });
  }

  void TrackLine(bool connected) {
    connected ? tracker_.connect(config_.serial.device) : tracker_.disconnect(config_.serial.device);
  }

  void OnAddressed() override {
    keep_alive_.Cancel();
    TrackLine(true);
  }

  void Write(ByteView frame) override {
    if (config_.respond_delay > 0) std::this_thread::sleep_for(std::chrono::microseconds(config_.respond_delay));
    port_.Write(frame);
  }

  std::vector<std::string> TakeEvents() override {
    return PopEvents(client_, config_.cache_key, static_cast<int>(client_.Exec("LLEN", config_.cache_key).integer));
  }

  std::vector<InformationObject> ReadGiData(std::uint32_t common_address) override {
    return publisher::ReadGiData(client_, config_, common_address);
  }

  void CallCommand(const std::string& topic, const RedisRecord& command,
                   std::function<void(CommandResponse)> on_answer) override {
    commands_.CallAsync(RedisCommand::CreateRequest(topic, command), std::move(on_answer));
  }

  bool SetClock(std::int64_t time_ms) override {
    return publisher::SetClock(config_, clockmux::kIec101, time_ms, "Set system time to ");
  }

  boost::asio::io_context& io_;
  MasterStationConfig config_;
  io::SerialPortBase port_;
  redis::LocalClient subscriber_;
  redis::LocalClient client_;
  SystemStatus watcher_;
  RedisCommand commands_;
  EventFeed feed_;
  SecondaryStation station_;
  ConnectionsTracker tracker_;
  Timer keep_alive_;
};

}  // namespace

std::unique_ptr<daemon::Service> MakePublisher(boost::asio::io_context& io, const daemon::Config& options) {
  auto config = MasterStationConfig::FromRoot(daemon::ReadJsonFile(options.Get<std::string>("config")));
  if (!config.enable) throw daemon::NothingToDo("Device is disabled, stopping");
  return std::make_unique<Iec101Publisher>(io, std::move(config));
}

}  // namespace quorin::iec101
