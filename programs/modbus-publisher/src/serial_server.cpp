#include "serial_server.hpp"

namespace quorin::io::serialServer {

using namespace modbusPublisher;

SerialServer::SerialServer(boost::asio::io_context& io, const DeviceConfig& config, DataMiner& miner)
    : io_(io),
      config_(config),
      miner_(miner),
      tracker_(ConnectionsTracker::SERIAL, "Modbus-publisher",
               config.mode == Mode::ASCII ? "Modbus ASCII slave" : "Modbus RTU slave", config.alias),
      inactivity_timer_(io) {}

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
}

void SerialServer::MasterGone() {
  inactivity_timer_.Cancel();
  connected_ = false;
  tracker_.disconnect(config_.serial.device);
  miner_.DeviceStatusPush(StatusType::COMMUNICATION_STATUS, Status::kBad, config_.serial.device);
}

}  // namespace quorin::io::serialServer
