#pragma once

#include <boost/asio/serial_port.hpp>

#include "quorin/io/io_handler.hpp"
#include "quorin/io/serial_config.hpp"

namespace quorin::io {

class SerialPortBase : public IoHandler<boost::asio::serial_port> {
 public:
  SerialPortBase(boost::asio::io_context& io, const SerialConfig& config);
  ~SerialPortBase() override { CloseQuietly(); }

  // False when the device does not open. A setting that the device refuses throws, and leaves it open.
  bool Open() override;

  // First sleeps, without running the event loop, until the close delay has passed since construction.
  void Close() override;

  // A value is kept for the next Open even when it cannot be applied now.
  bool SetBaudrate(unsigned baudrate) override;
  bool SetDataBits(std::uint8_t bits) override;
  bool SetParity(const std::string& parity) override;

  const char* GetAlias() const override { return "SERIAL"; }

 private:
  SerialConfig config_;
  std::chrono::steady_clock::time_point close_deadline_;
};

}  // namespace quorin::io
