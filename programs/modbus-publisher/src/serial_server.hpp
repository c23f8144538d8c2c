#pragma once

#include "data_miner.hpp"
#include "modbus_session.hpp"
#include "quorin/connections_tracker.hpp"
#include "quorin/io/serial_port.hpp"
#include "quorin/timer.hpp"

namespace quorin::io::serialServer {

// The one session of a serial line. The master counts as present from any byte until `keep_alive_timeout` passes
// without one.
class SerialServer {
 public:
  SerialServer(boost::asio::io_context& io, const modbusPublisher::DeviceConfig& config,
               modbusPublisher::DataMiner& miner);

  // A port that does not open is logged, and never tried again. A setting that it refuses throws.
  void Open();
  void Close();

 private:
  using Session = ModbusSession<boost::asio::serial_port>;

  void MasterHeard();
  void MasterGone();

  boost::asio::io_context& io_;
  const modbusPublisher::DeviceConfig& config_;
  modbusPublisher::DataMiner& miner_;
  ConnectionsTracker tracker_;
  std::optional<Session> session_;
  bool connected_ = false;
  Timer inactivity_timer_;
  std::optional<Timer::Clock::duration> frame_silence_;  // RTU: after the last byte, the end of a frame
  Timer silence_timer_;
};

}  // namespace quorin::io::serialServer
