#pragma once

#include <list>

#include "quorin/connections_tracker.hpp"
#include "quorin/tls/listener.hpp"
#include "server_config.hpp"

namespace Iec61850Publisher {

// The listening socket of a server and the clients that it has let in.
class Connections {
 public:
  Connections(boost::asio::io_context& io, const ServerConfig& config, stack::Server& server);
  ~Connections();

  bool Listen();
  void Close();

 private:
  struct Session;

  void Accept(std::unique_ptr<quorin::tls::Stream> stream);
  void Serve(Session& session);
  void Drop(Session& session, const std::string& reason);

  boost::asio::io_context& io_;
  const ServerConfig& config_;
  stack::Server& server_;
  quorin::ConnectionsTracker tracker_;
  quorin::tls::Listener listener_{io_};
  std::list<Session> sessions_;
};

}  // namespace Iec61850Publisher
