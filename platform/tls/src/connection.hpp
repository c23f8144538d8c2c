#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>

#include "quorin/tls/stream.hpp"

namespace quorin::tls {

// What Asio's pending operations keep alive after the Stream has let go. It is used for one connection only, so a
// late completion can never be taken for one of the next.
class Stream::Connection : public std::enable_shared_from_this<Connection> {
 public:
  using Error = boost::system::error_code;
  using Tcp = boost::asio::ip::tcp;

  explicit Connection(boost::asio::io_context& io) : io_(io), socket_(io), deadline_(io) {}

  // False when the peer has gone already.
  bool Adopt(Tcp::socket socket);

  void Connect(const Target& target, const std::optional<Context>& tls, std::chrono::milliseconds timeout, Done done);
  void Accept(const std::optional<Context>& tls, std::chrono::milliseconds timeout, Done done);
  void Start(DataHandler on_data, Done on_closed);
  void Write(ByteView bytes, std::function<void()> on_written);
  void KeepAlive(int idle_s, int interval_s, int probes);
  void Close();

  bool is_open() const { return !closed_ && !peer_address_.empty(); }
  std::size_t queued() const { return waiting_.bytes.size() + writing_.bytes.size(); }
  const std::string& peer_address() const { return peer_address_; }
  std::uint16_t peer_port() const { return peer_port_; }

 private:
  struct Batch {
    Bytes bytes;
    std::vector<std::function<void()>> on_written;
  };

  void BeginOpening(const std::optional<Context>& tls, std::chrono::milliseconds timeout, Done done);
  void TryNextEndpoint(Error last_error);
  Error OpenSocket(const Tcp::endpoint& remote);
  Error NotePeer();
  void ShakeHands(boost::asio::ssl::stream_base::handshake_type side);
  void FinishOpening(const Error& error);
  void Read();
  void WriteWaiting();
  void Fail(const Error& error);

  boost::asio::io_context& io_;
  Tcp::socket socket_;
  std::optional<Context> context_;
  std::optional<boost::asio::ssl::stream<Tcp::socket&>> tls_;
  boost::asio::steady_timer deadline_;
  std::vector<Tcp::endpoint> untried_;
  std::string local_address_;
  std::string peer_address_;
  std::uint16_t peer_port_ = 0;
  bool closed_ = false;

  Done on_opened_;
  std::shared_ptr<DataHandler> on_data_;  // shared, because the handler may close the stream while it runs
  Done on_closed_;

  std::array<std::uint8_t, 4096> received_{};
  Batch waiting_;
  Batch writing_;
  bool write_running_ = false;
  bool overflowed_ = false;
};

}  // namespace quorin::tls
