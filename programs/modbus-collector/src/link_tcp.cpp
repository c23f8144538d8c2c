#include "link_tcp.hpp"

#include <boost/asio/write.hpp>

#include "quorin/keep_alive.hpp"
#include "quorin/log/colours.hpp"
#include "quorin/log/log.hpp"

namespace Modbus {

namespace colour = quorin::log::colour;
namespace asio = boost::asio;

constexpr const char* kPrefix = "TCP";

LinkTCP::LinkTCP(asio::io_context& io, const TCPConfig& config)
    : LinkLayer(io, config.link),
      tcp_(config),
      endpoint_text_(config.host + ":" + std::to_string(config.port)),
      socket_(io),
      resolver_(io) {
  Error not_an_address;
  source_ = asio::ip::make_address(config.bind, not_an_address);
}

bool LinkTCP::Start() {
  if (connected_) LinkUp();
  if (started_) return true;
  if (!CanBind()) return false;
  started_ = true;
  Connect();
  return true;
}

void LinkTCP::Stop() {
  if (!std::exchange(started_, false)) return;
  reconnect_timer_.Cancel();
  Disconnect();
}

bool LinkTCP::CanBind() {
  const Error error = OpenSocket(source_.is_v4() ? Tcp::v4() : Tcp::v6());
  if (!error || !socket_.is_open()) return true;
  bind_failure_ = error.message();
  QLOG_ERROR(kPrefix) << bind_failure_;
  return false;
}

LinkTCP::Error LinkTCP::OpenSocket(const Tcp& protocol) {
  Error error;
  socket_.close(error);
  socket_.open(protocol, error);
  if (!error && !source_.is_unspecified()) socket_.bind({source_, 0}, error);
  return error;
}

void LinkTCP::Connect() {
  QLOG_DEBUG(kPrefix) << "Connecting to " << endpoint_text_;
  resolver_.async_resolve(
      tcp_.host, std::to_string(tcp_.port), Tcp::resolver::address_configured,
      attempt_.Guard([this](const Error& error, const Endpoints& endpoints) { ResolveCallback(error, endpoints); }));
  StartConnectTimer();
}

void LinkTCP::StartConnectTimer() {
  connect_timer_.RestartAction(tcp_.reconnect_delay, [this] {
    QLOG_INFO(kPrefix) << "Connection to " << endpoint_text_ << " timeout";
    Reconnect();
  });
}

void LinkTCP::ResolveCallback(const Error& error, const Endpoints& endpoints) {
  if (error) {
    QLOG_WARN(kPrefix) << error.message();
    return Reconnect();
  }
  endpoints_ = endpoints;
  StartConnectTimer();
  TryEndpoint(endpoints_.begin(), asio::error::host_not_found);
}

// Asio's own walk over the endpoints opens each socket itself, and so cannot give it a source address.
void LinkTCP::TryEndpoint(Endpoints::const_iterator next, Error last_error) {
  while (next != endpoints_.end()) {
    const Tcp::endpoint remote = *next++;
    if ((last_error = OpenSocket(remote.protocol()))) continue;
    return socket_.async_connect(remote, attempt_.Guard([this, next](const Error& error) {
      error ? TryEndpoint(next, error) : ConnectCallback(error);
    }));
  }
  ConnectCallback(last_error);
}

void LinkTCP::ConnectCallback(const Error& error) {
  connect_timer_.Cancel();
  if (error) {
    QLOG_WARN(kPrefix) << error.message() << " " << endpoint_text_;
    return Reconnect();
  }
  QLOG_DEBUG(kPrefix) << "Connection established to " << endpoint_text_;
  connected_ = true;
  quorin::EnableKeepAlive(socket_, config().keep_alive_timeout);
  LinkUp();
  Read();
}

void LinkTCP::Reconnect() {
  Disconnect();
  QLOG_INFO(kPrefix) << "Reconnecting in " << tcp_.reconnect_delay.count() << "ms to " << endpoint_text_;
  reconnect_timer_.StartAction(tcp_.reconnect_delay, [this] { Connect(); });
}

void LinkTCP::Disconnect() {
  QLOG_DEBUG(kPrefix) << "Disconnecting from " << endpoint_text_;
  connected_ = false;
  attempt_.Reset();
  connect_timer_.Cancel();
  resolver_.cancel();
  Error error;
  socket_.shutdown(Tcp::socket::shutdown_both, error);
  if (error) QLOG_WARN(kPrefix) << error.message();
  socket_.close();
  LinkDown();
}

void LinkTCP::Write(quorin::ByteView bytes) {
  Error error;
  asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), error);
  if (error) {
    QLOG_ERROR(kPrefix) << colour::kDimRed << "Error writing data: " << error.message() << colour::kReset;
    return Reconnect();
  }
  QLOG_DEBUG(kPrefix) << "TX: " << colour::kBlue << quorin::log::GetHexStr(bytes) << colour::kReset;
}

void LinkTCP::Read() {
  socket_.async_read_some(asio::buffer(chunk_), attempt_.Guard([this](const Error& error, std::size_t count) {
    ReadCallback(error, count);
  }));
}

void LinkTCP::ReadCallback(const Error& error, std::size_t count) {
  if (error) {
    QLOG_WARN(kPrefix) << error.message();
    return Reconnect();
  }
  Receive(quorin::ByteView(chunk_).first(count));
  // A station may have had the link restarted over what it received.
  if (connected_) Read();
}

}  // namespace Modbus
