#include "server.hpp"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "quorin/daemon/daemon.hpp"

namespace quorin::iec104 {
namespace {

constexpr const char* kTransport = "TRANSPORT";
constexpr int kSetUpFailed = 1;

const char* CallOf(tls::Step step) {
  switch (step) {
    case tls::Step::kCipherList:
      return "set_cipher_list";
    case tls::Step::kCertificate:
      return "use_certificate_chain_file";
    case tls::Step::kPrivateKey:
      return "use_private_key_file";
    default:
      return "load_verify_file";
  }
}

tls::Context MakeContext(const TLSConfig& config) {
  try {
    return {tls::Role::kServer, config};
  } catch (const tls::ContextError& error) {
    QLOG_ERROR("TLS") << "Error calling ssl::context::" << CallOf(error.step()) << "(..): " << error.what();
    throw daemon::StartError(error.file() + ": " + error.what(), kSetUpFailed);
  }
}

std::string Endpoint(const std::string& address, int port) {
  return (address.find(':') == std::string::npos ? address : "[" + address + "]") + ":" + std::to_string(port);
}

}  // namespace

void Server::StartAccept() {
  for (const ClientConfig& station : config_.stations) queues_.try_emplace(station.alias, station.cache_size);
  if (config_.tls.tls) tls_ = MakeContext(config_.tls);

  const std::string endpoint = Endpoint(config_.bind_address, config_.port);
  const auto error = listener_.Listen(
      config_.bind_address, static_cast<std::uint16_t>(config_.port),
      [this](std::unique_ptr<tls::Stream> stream) { HandleAccept(std::move(stream)); },
      [](const boost::system::error_code& failure) { QLOG_WARN(kTransport) << failure.message(); });
  if (error) throw daemon::StartError(endpoint + ": " + error.message(), kSetUpFailed);
  QLOG_INFO(kTransport) << "Started " << (tls_ ? "TLS" : "TCP") << " server, listening on: " << endpoint;
}

void Server::Shutdown() {
  listener_.Close();
  for (Iec104Session& session : sessions_) {
    // Redis may be why we stop; the tracker files of the remaining sessions must still be put right.
    try {
      session.CloseConn();
    } catch (const redis::ConnectionError& error) {
      QLOG_ERROR(kLog) << error.what();
    }
  }
}

void Server::HandleAccept(std::unique_ptr<tls::Stream> stream) {
  const std::string peer = stream->peer_address();
  const std::uint64_t id = ++session_counter_;
  const auto station = std::find_if(config_.stations.begin(), config_.stations.end(),
                                    [&](const ClientConfig& candidate) { return candidate.hosts.contains(peer); });
  if (station == config_.stations.end()) {
    QLOG_INFO(kTransport) << "Rejected connection from " << peer;
    return;
  }
  Host& host = *this;
  Iec104Session& session =
      sessions_.emplace_back(io_, host, id, config_, *station, queues_.at(station->alias), std::move(stream));
  session.TimeSync(time_synchronised_);
  session.Handshake(tls_, [this, &session] { Admit(session); });
  QLOG_INFO(kTransport) << "Accepted connection from " << peer;
}

// Only a peer that has proved who it is may take the place of its earlier connection.
void Server::Admit(Iec104Session& newcomer) {
  for (Iec104Session& session : sessions_) {
    if (session.live() && session.peer() == newcomer.peer()) session.CloseConn();
  }
  newcomer.Init();
}

void Server::CheckPrimaryConnection(const Iec104Session& started) {
  for (Iec104Session& session : sessions_) {
    if (&session != &started && session.started() && session.station().alias == started.station().alias) {
      session.CloseConn();
    }
  }
}

bool Server::HasLiveSession(const ClientConfig& station) const {
  return std::any_of(sessions_.begin(), sessions_.end(),
                     [&](const Iec104Session& session) { return session.live() && &session.station() == &station; });
}

void Server::OnEnded() {
  boost::asio::post(io_, lifetime_.Guard([this] { sessions_.remove_if(std::mem_fn(&Iec104Session::ended)); }));
}

void Server::EventAction(const ClientConfig& station) {
  for (Iec104Session& session : sessions_) {
    if (session.station().cache_key == station.cache_key) session.EventAction();
  }
}

void Server::TimeSync(bool synchronised) {
  time_synchronised_ = synchronised;
  for (Iec104Session& session : sessions_) session.TimeSync(synchronised);
}

}  // namespace quorin::iec104
