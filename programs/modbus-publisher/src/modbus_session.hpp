#pragma once

#include <array>
#include <boost/asio/write.hpp>

#include "log_prefixes.hpp"
#include "quorin/lifetime.hpp"
#include "responder.hpp"

namespace quorin {

// Serves one master on a serial port or a TCP socket. It reads no further while answers are on their way, so a master
// that does not take them holds up nobody but itself.
template <typename Stream>
class ModbusSession {
 public:
  struct Events {
    std::function<void()> on_bytes;  // optional
    std::function<void()> on_error;  // the session has stopped, and may be destroyed inside the call
  };

  ModbusSession(Stream stream, modbusPublisher::Responder responder, Events events)
      : responder_(std::move(responder)), events_(std::move(events)), stream_(std::move(stream)) {}

  void Start() {
    QLOG_DEBUG(modbusPublisher::kLogPrefix) << "Listening for masters...";
    if constexpr (kCanWriteAtOnce) {
      Error error;
      stream_.non_blocking(true, error);
      write_at_once_ = !error;
    }
    Read();
  }

  // The line has been silent for the time that ends an RTU frame.
  void Silence() { responder_.Silence(); }

  void Stop() {
    lifetime_.Reset();
    boost::system::error_code ignored;
    stream_.close(ignored);
    QLOG_DEBUG(modbusPublisher::kLogPrefix) << "Slave stopped";
  }

 private:
  using Error = boost::system::error_code;

  // A socket can be written without waiting; a serial port would block the loop.
  static constexpr bool kCanWriteAtOnce = requires(Stream stream, Error error) { stream.non_blocking(true, error); };

  void Read() {
    stream_.async_read_some(boost::asio::buffer(chunk_), lifetime_.Guard([this](const Error& error, std::size_t count) {
      error ? Fail(error) : ReadHandler(ByteView(chunk_).first(count));
    }));
  }

  void ReadHandler(ByteView bytes) {
    if (events_.on_bytes) events_.on_bytes();
    // The answers stay in the responder until it is given the next bytes, which is after they have gone.
    const quorin::Bytes& answers = responder_.Receive(bytes);
    if (answers.empty()) return Read();
    // Mostly the socket takes an answer whole at once, and only what it does not take waits for the loop.
    std::size_t written = 0;
    if (write_at_once_) {
      Error error;
      written = stream_.write_some(boost::asio::buffer(answers), error);
      if (error && error != boost::asio::error::would_block && error != boost::asio::error::interrupted) {
        return Fail(error);
      }
      if (written == answers.size()) return Read();
    }
    boost::asio::async_write(
        stream_, boost::asio::buffer(answers) + written,
        lifetime_.Guard([this](const Error& error, std::size_t) { error ? Fail(error) : Read(); }));
  }

  void Fail(const Error& error) {
    QLOG_ERROR(modbusPublisher::kLogPrefix) << error.message();
    Stop();
    std::exchange(events_, {}).on_error();
  }

  modbusPublisher::Responder responder_;
  Events events_;
  std::array<std::uint8_t, 1024> chunk_{};
  bool write_at_once_ = false;
  Stream stream_;
  Lifetime lifetime_;
};

}  // namespace quorin
