#include "link_serial.hpp"

#include "quorin/log/colours.hpp"
#include "quorin/log/log.hpp"

namespace Modbus {

namespace colour = quorin::log::colour;

bool LinkSerial::Start() {
  if (!open_) {
    if (!port_.Open()) return false;
    open_ = true;
    Read();
  }
  LinkUp();
  return true;
}

void LinkSerial::Stop() {
  open_ = false;
  reads_.Reset();
  read_pause_.Cancel();
  port_.Close();
  LinkDown();
}

void LinkSerial::Write(quorin::ByteView bytes) {
  try {
    port_.Write(bytes);
  } catch (const std::runtime_error& error) {
    QLOG_ERROR("MODBUS") << colour::kDimRed << "Error writing data: " << error.what() << colour::kReset;
  }
}

void LinkSerial::Read() {
  port_.Socket().async_read_some(
      boost::asio::buffer(chunk_),
      reads_.Guard([this](const auto& error, std::size_t count) { ReadCallback(error, count); }));
}

void LinkSerial::ReadCallback(const boost::system::error_code& error, std::size_t count) {
  // A port that has vanished fails every read at once.
  if (error) return read_pause_.StartAction(config().comm_restart_delay, [this] { Read(); });
  Receive(quorin::ByteView(chunk_).first(count));
  if (open_) Read();
}

}  // namespace Modbus
