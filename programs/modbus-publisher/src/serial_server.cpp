#include "serial_server.hpp"

namespace quorin::io::serialServer {

using namespace modbusPublisher;

namespace {

// RTU ends a frame with a silence of 3.5 characters, and above 19200 baud of a fixed 1.75 ms.
Timer::Clock::duration FrameSilence(const SerialConfig& line) {
  using std::chrono::microseconds;
  constexpr unsigned kFixedAbove = 19200;
  if (line.baudrate > kFixedAbove || line.baudrate == 0) return microseconds(1750);
  const unsigned bits =
      1 + line.data_bits + (line.parity == SerialConfig::kNoParity ? 0 : 1) + (line.stop_bits == 1 ? 1 : 2);
  return microseconds(3'500'000ULL * bits / line.baudrate);
}

}  // namespace

SerialServer::SerialServer(boost::asio::io_context& io, const DeviceConfig& config, DataMiner& miner)
    : io_(io),
      config_(config),
      miner_(miner),
      tracker_(ConnectionsTracker::SERIAL, "Modbus-publisher",
               config.mode == Mode::ASCII ? "Modbus ASCII slave" : "Modbus RTU slave", config.alias),
      inactivity_timer_(io),
      silence_timer_(io) {
  if (config.mode == Mode::RTU) frame_silence_ = FrameSilence(config.serial);
}

void SerialServer::Open() {
  const SerialConfig& line = config_.serial;
  tracker_.disconnect(line.device);
  if (line.data_bits < 5 || line.data_bits > 8) throw std::out_of_range("invalid character_size value");

  SerialPortBase port(io_, line);
  if (!port.Open()) {
    QLOG_ERROR(kLogPrefix) << "Could not connect serial port: " << line.device << " (" << port.last_error << ")";
    return;
  }
  session_.emplace(std::move(port.Socket()), Responder(config_.mode, miner_.map()),
                   Session::Events{[this] { MasterHeard(); }, [this] { MasterGone(); }});
  session_->Start();
}

void SerialServer::Close() {
  silence_timer_.Cancel();
  if (session_) session_->Stop();
  MasterGone();
  QLOG_INFO("SERIAL") << "Closed port at " << config_.serial.device;
}

void SerialServer::MasterHeard() {
  if (!std::exchange(connected_, true)) {
    tracker_.connect(config_.serial.device);
    miner_.DeviceStatusPush(StatusType::COMMUNICATION_STATUS, Status::kGood, config_.serial.device);
  }
  inactivity_timer_.Start(std::chrono::seconds(config_.keep_alive_timeout), [this] { MasterGone(); });
  if (frame_silence_) silence_timer_.Start(*frame_silence_, [this] { session_->Silence(); });
}

void SerialServer::MasterGone() {
  inactivity_timer_.Cancel();
  connected_ = false;
  tracker_.disconnect(config_.serial.device);
  miner_.DeviceStatusPush(StatusType::COMMUNICATION_STATUS, Status::kBad, config_.serial.device);
}

}  // namespace quorin::io::serialServer
