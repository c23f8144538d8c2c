#include "connections.hpp"

#include <algorithm>

#include "quorin/iec61850-common/channel.hpp"
#include "quorin/iec61850-common/link.hpp"

namespace Iec61850Publisher {

using Iec61850::kLinkLog;

struct Connections::Session {
  Session(boost::asio::io_context& io, std::unique_ptr<quorin::tls::Stream> stream, stack::Server& server)
      : host(stream->peer_address()),
        peer(host + ":" + std::to_string(stream->peer_port())),
        link(io, std::move(stream)),
        mms(server, link, host),
        deadline(io) {}

  std::string host;
  std::string peer;
  Iec61850::Link link;
  stack::ServerConnection mms;
  Iec61850::Timer deadline;
  bool served = false;  // it is past the TLS handshake
};

Connections::Connections(boost::asio::io_context& io, const ServerConfig& config, stack::Server& server)
    : io_(io),
      config_(config),
      server_(server),
      tracker_(quorin::ConnectionsTracker::TCP, "IEC61850-Publisher", "IEC 61850 Server", config.alias) {
  for (const std::string& client : config.allowed_clients) tracker_.disconnect(client);
}

Connections::~Connections() = default;

bool Connections::Listen() {
  if (config_.port < 0 || config_.port > 0xFFFF) return false;
  const auto error = listener_.Listen(config_.bind_address, static_cast<std::uint16_t>(config_.port),
                                      [this](auto stream) { Accept(std::move(stream)); });
  if (error) QLOG_ERROR(kLinkLog) << config_.bind_address << ":" << config_.port << ": " << error.message();
  return !error;
}

void Connections::Close() {
  listener_.Close();
  sessions_.clear();
  tracker_.disconnect_all();
}

void Connections::Accept(std::unique_ptr<quorin::tls::Stream> stream) {
  const bool listed = std::ranges::count(config_.allowed_clients, stream->peer_address()) != 0;
  if (!listed || sessions_.size() >= config_.allowed_clients.size()) {
    QLOG_INFO(kLinkLog) << "Refused " << stream->peer_address() << (listed ? ": too many connections" : ": not listed");
    return;
  }
  Session& session = sessions_.emplace_back(io_, std::move(stream), server_);
  // Connections are few, so one that never associates must not keep its place.
  session.deadline.Start(Iec61850::kConnectTimeout, [this, &session] {
    if (!session.mms.associated()) Drop(session, "No association in time");
  });
  session.link.stream().Handshake(config_.tls, Iec61850::kConnectTimeout, [this, &session](const auto& error) {
    error ? Drop(session, error.message()) : Serve(session);
  });
}

void Connections::Serve(Session& session) {
  session.served = true;
  QLOG_INFO(kLog) << "Client " << session.peer << " connected";
  tracker_.connect(session.host);
  session.link.Start({.data = [&session](quorin::ByteView bytes) { session.mms.Receive(bytes); },
                      .drained = [&session] { session.mms.Resume(); },
                      .closed = [this, &session](const std::string& reason) { Drop(session, reason); }});
}

void Connections::Drop(Session& session, const std::string& reason) {
  QLOG_DEBUG(kLinkLog) << "Connection from " << session.peer << " closed: " << reason;
  if (session.served) QLOG_INFO(kLog) << "Client " << session.peer << " disconnected";
  const std::string host = session.host;
  sessions_.erase(std::ranges::find_if(sessions_, [&](const Session& other) { return &other == &session; }));
  if (std::ranges::none_of(sessions_, [&](const Session& other) { return other.served && other.host == host; })) {
    tracker_.disconnect(host);
  }
}

}  // namespace Iec61850Publisher
