#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>

#include "quorin/io/io_handler_base.hpp"

namespace quorin::io {

class NestedLoop;

// Reading and writing on an Asio stream. It exists for serial ports, TCP sockets and unix sockets.
// The io_context must not have been made with a concurrency hint of 1, which hides completions from nested turns.
template <typename Stream>
class IoHandler : public IoHandlerBase {
 public:
  explicit IoHandler(boost::asio::io_context& io) : io_(io), timer_(io), stream_(io) {}

  using IoHandlerBase::ReadUntil;
  using IoHandlerBase::Write;

  void Close() override;
  std::size_t Write(ByteView data) override;
  Bytes Read(std::size_t count) override;
  std::string ReadUntil(const std::vector<std::string>& delimiters) override;
  const char* GetAlias() const override { return "IO"; }

  // For an owner that runs its own asynchronous reads.
  Stream& Socket() { return stream_; }

 protected:
  boost::asio::io_context& io() { return io_; }

  // For destructors, which must not throw.
  void CloseQuietly() noexcept;

 private:
  using Clock = std::chrono::steady_clock;

  void RenewDeadline(int timeout_ms);
  boost::system::error_code ReadSome(NestedLoop& loop, std::size_t limit, bool timed, Bytes& received);
  bool TimedOut(const boost::system::error_code& error);

  boost::asio::io_context& io_;
  boost::asio::steady_timer timer_;
  Stream stream_;
  Clock::time_point deadline_;
};

}  // namespace quorin::io
