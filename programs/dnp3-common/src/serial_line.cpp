#include <termios.h>

#include <array>
#include <boost/asio/write.hpp>

#include "line.hpp"
#include "quorin/io/serial_port.hpp"

namespace quorinDNP3 {
namespace {

using Error = boost::system::error_code;

// Lets modems and converters come up before the first frame.
constexpr dnp3::Duration kOpenDelay(500);

// More than this waits only when flow control has stopped the line.
constexpr std::size_t kQueueLimit = 16 * dnp3::kMaxFragment;

class SerialLine : public Line {
 public:
  SerialLine(boost::asio::io_context& io, const dnp3::Logger& logger, const quorin::io::SerialConfig& settings)
      : Line(io, logger), port_(io, settings) {}

 private:
  void Open() override {
    try {
      if (!port_.Open()) return OpenFailed(port_.last_error);
    } catch (const std::exception& error) {
      Close();
      return OpenFailed(error.what());
    }
    After(kOpenDelay, [this] {
      Read();
      Opened();
    });
  }

  void Close() override {
    opening_.Reset();
    waiting_.clear();
    writing_.clear();
    // What has not left by now is stale, and close() would wait for it.
    if (port_.Socket().is_open()) ::tcflush(port_.Socket().native_handle(), TCOFLUSH);
    port_.Close();
  }

  void Read() {
    auto on_read = [this](const Error& error, std::size_t count) {
      if (error) return Lost(error.message());
      channel().Receive(quorin::ByteView(received_).first(count));
      Read();
    };
    port_.Socket().async_read_some(boost::asio::buffer(received_), opening_.Guard(on_read));
  }

  void Send(quorin::ByteView bytes) override {
    if (waiting_.size() > kQueueLimit) {
      return After({}, opening_.Guard([this] { Lost("the port takes no more bytes"); }));
    }
    waiting_.insert(waiting_.end(), bytes.begin(), bytes.end());
    WriteWaiting();
  }

  void WriteWaiting() {
    if (!writing_.empty() || waiting_.empty()) return;
    writing_.swap(waiting_);
    auto on_written = [this](const Error& error, std::size_t) {
      if (error) return Lost(error.message());
      writing_.clear();
      WriteWaiting();
    };
    boost::asio::async_write(port_.Socket(), boost::asio::buffer(writing_), opening_.Guard(on_written));
  }

  quorin::io::SerialPortBase port_;
  std::array<std::uint8_t, 1024> received_{};
  quorin::Bytes waiting_;
  quorin::Bytes writing_;
  quorin::Lifetime opening_;
};

}  // namespace

std::unique_ptr<Line> MakeSerialLine(boost::asio::io_context& io, const dnp3::Logger& logger,
                                     const quorin::io::SerialConfig& settings) {
  return std::make_unique<SerialLine>(io, logger, settings);
}

}  // namespace quorinDNP3
