#pragma once

#include <array>

#include "link_layer.hpp"
#include "quorin/io/serial_port.hpp"

namespace Modbus {

// A serial line, in RTU or ASCII mode. It counts as up for as long as the port is open.
class LinkSerial : public LinkLayer {
 public:
  LinkSerial(boost::asio::io_context& io, const SerialConfig& config)
      : LinkLayer(io, config.link), port_(io, config.serial) {}

  std::string OpenFailure() const override { return port_.last_error; }

 private:
  bool Start() override;
  void Stop() override;
  void Write(quorin::ByteView bytes) override;

  void Read();
  void ReadCallback(const boost::system::error_code& error, std::size_t count);

  quorin::io::SerialPortBase port_;
  bool open_ = false;
  std::array<std::uint8_t, 512> chunk_{};
  TimerRef read_pause_{executor()};
  quorin::Lifetime reads_;
};

}  // namespace Modbus
