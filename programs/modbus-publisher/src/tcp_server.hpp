#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <list>

#include "data_miner.hpp"
#include "modbus_session.hpp"
#include "quorin/connections_tracker.hpp"
#include "quorin/timer.hpp"

namespace quorin::io::tcpServer {

// Admits the configured masters, each as often as it connects.
class TcpServer {
 public:
  // Listens at once, or throws the system's error.
  TcpServer(boost::asio::io_context& io, const modbusPublisher::DeviceConfig& config,
            modbusPublisher::DataMiner& miner);

  void Close();

 private:
  using Tcp = boost::asio::ip::tcp;
  using Session = ModbusSession<Tcp::socket>;

  struct Connection {
    std::string peer;
    std::optional<Session> session;
  };

  void Accept();
  void HandleAccept(const boost::system::error_code& error, Tcp::socket socket);
  std::optional<std::string> Admit(Tcp::socket& socket) const;
  void Remove(std::list<Connection>::iterator connection);

  const modbusPublisher::DeviceConfig& config_;
  modbusPublisher::DataMiner& miner_;
  Tcp::acceptor acceptor_;
  Timer accept_pause_;
  ConnectionsTracker tracker_;
  std::list<Connection> connections_;
  Lifetime lifetime_;
};

}  // namespace quorin::io::tcpServer
