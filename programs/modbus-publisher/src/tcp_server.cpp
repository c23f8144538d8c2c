#include "tcp_server.hpp"

#include <algorithm>

#include "quorin/keep_alive.hpp"

namespace quorin::io::tcpServer {
namespace {

using namespace modbusPublisher;
using boost::asio::ip::tcp;

tcp::endpoint ListeningEndpoint(boost::asio::io_context& io, const DeviceConfig& config) {
  // The look-up refuses even 127.0.0.1 until an interface is up, which at boot may be later than our start.
  boost::system::error_code not_an_address;
  const auto address = boost::asio::ip::make_address(config.bind_address, not_an_address);
  if (!not_an_address) return {address, static_cast<std::uint16_t>(config.port)};
  const std::string port = std::to_string(config.port);
  return *tcp::resolver(io).resolve(config.bind_address, port, tcp::resolver::address_configured).begin();
}

}  // namespace

TcpServer::TcpServer(boost::asio::io_context& io, const DeviceConfig& config, DataMiner& miner)
    : config_(config),
      miner_(miner),
      acceptor_(io, ListeningEndpoint(io, config), /*reuse_addr=*/true),
      accept_pause_(io),
      tracker_(ConnectionsTracker::TCP, "Modbus-publisher", "Modbus TCP slave", config.alias) {
  Accept();
  QLOG_INFO(kLogPrefix) << "Started TCP server port " << config.bind_address << ":" << config.port;
  for (const std::string& host : config.hosts) tracker_.disconnect(host);
}

void TcpServer::Close() {
  lifetime_.Reset();
  accept_pause_.Cancel();
  acceptor_.close();
  while (!connections_.empty()) {
    connections_.front().session->Stop();
    Remove(connections_.begin());
  }
  QLOG_INFO("TCP") << "Closed TCP socket at " << config_.bind_address << ":" << config_.port;
}

void TcpServer::Accept() {
  acceptor_.async_accept(lifetime_.Guard(
      [this](const boost::system::error_code& error, Tcp::socket socket) { HandleAccept(error, std::move(socket)); }));
}

void TcpServer::HandleAccept(const boost::system::error_code& error, Tcp::socket socket) {
  if (error) {
    QLOG_ERROR(kLogPrefix) << error.message();
    // Out of descriptors, the next accept would fail at once too.
    return accept_pause_.Start(std::chrono::milliseconds(200), [this] { Accept(); });
  }
  Accept();
  const std::optional<std::string> peer = Admit(socket);
  if (!peer) return;

  const auto connection = connections_.emplace(connections_.end());
  connection->peer = *peer;
  connection->session.emplace(std::move(socket), Responder(Mode::TCP, miner_.map()),
                              Session::Events{.on_error = [this, connection] { Remove(connection); }});
  connection->session->Start();
  tracker_.connect(*peer);
  miner_.DeviceStatusPush(StatusType::COMMUNICATION_STATUS, Status::kGood, *peer);
}

// The master's address, if it is to be served.
std::optional<std::string> TcpServer::Admit(Tcp::socket& socket) const try {
  const std::string peer = socket.remote_endpoint().address().to_string();
  EnableKeepAlive(socket, config_.keep_alive_timeout);
  socket.set_option(Tcp::no_delay(true));
  for (const std::string& host : config_.hosts) QLOG_DEBUG(kLogPrefix) << host;
  const bool allowed = config_.hosts.contains(peer);
  QLOG_DEBUG(kLogPrefix) << (allowed ? "Accepted" : "Rejected") << " connection from: " << peer;
  return allowed ? std::optional(peer) : std::nullopt;
} catch (const boost::system::system_error& error) {
  QLOG_ERROR(kLogPrefix) << error.what();
  return std::nullopt;
}

void TcpServer::Remove(std::list<Connection>::iterator connection) {
  const std::string peer = connection->peer;
  connections_.erase(connection);
  const auto same_peer = [&](const Connection& other) { return other.peer == peer; };
  if (std::none_of(connections_.begin(), connections_.end(), same_peer)) tracker_.disconnect(peer);
  if (connections_.empty()) miner_.DeviceStatusPush(StatusType::COMMUNICATION_STATUS, Status::kBad, peer);
}

}  // namespace quorin::io::tcpServer
