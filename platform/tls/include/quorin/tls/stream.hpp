#pragma once

#include <boost/system/error_code.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "quorin/bytes/bytes.hpp"
#include "quorin/tls/context.hpp"

namespace boost::asio {
class io_context;
}

namespace quorin::tls {

struct Target {
  std::string host;  // a name or an address
  std::uint16_t port = 0;
  std::string local_address;  // any when empty
};

// One connection, plain TCP or TLS, on the event loop. It is opened by Connect, or comes from a Listener and is then
// passed through Handshake. After either has succeeded, Start and Write may be called.
//
// No handler runs inside the call that set it, and none runs after Close or the destructor; a handler may close,
// reconnect or destroy the stream. A stream that has reported an error is closed.
class Stream {
 public:
  using Done = std::function<void(const boost::system::error_code&)>;
  using DataHandler = std::function<void(ByteView)>;

  // A peer that has stopped reading gets no_buffer_space once this much waits for it.
  static constexpr std::size_t kQueueLimit = std::size_t{4} << 20;

  explicit Stream(boost::asio::io_context& io);
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream();

  // Drops any earlier connection. The time-out (timed_out) covers look-up, connection and TLS handshake together.
  void Connect(const Target& target, const std::optional<Context>& tls, std::chrono::milliseconds timeout, Done done);

  // The server's side of the handshake. Without a context it simply succeeds.
  void Handshake(const std::optional<Context>& tls, std::chrono::milliseconds timeout, Done done);

  // Delivers what arrives until the connection ends, then calls `on_closed` once with the read or write error. The
  // peer's closing is boost::asio::error::eof, for TLS too.
  void Start(DataHandler on_data, Done on_closed);

  // Queues the bytes. `on_written` runs when the system has taken all of them. A closed stream ignores the call.
  void Write(ByteView bytes, std::function<void()> on_written = {});

  // Has the system probe a quiet peer. One that stays silent for `idle` and all the probes, or that takes no data for
  // as long, fails the connection.
  void KeepAlive(std::chrono::seconds idle, std::chrono::seconds interval, int probes);

  // Drops what is still queued. No TLS close notification is sent.
  void Close();

  bool is_open() const;
  std::size_t queued() const;

  // Of the latest connection, also after it has closed. An IPv4 peer of an IPv6 listener has its dotted form.
  const std::string& peer_address() const;
  std::uint16_t peer_port() const;

 private:
  friend class Listener;
  class Connection;

  boost::asio::io_context& io_;
  std::shared_ptr<Connection> connection_;
};

}  // namespace quorin::tls
