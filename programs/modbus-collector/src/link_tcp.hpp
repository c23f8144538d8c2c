#pragma once

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "link_layer.hpp"

namespace Modbus {

// A connection to a Modbus TCP server. Once started it connects again and again until it is stopped.
class LinkTCP : public LinkLayer {
 public:
  LinkTCP(boost::asio::io_context& io, const TCPConfig& config);

  std::string OpenFailure() const override { return bind_failure_; }

 private:
  using Error = boost::system::error_code;
  using Tcp = boost::asio::ip::tcp;
  using Endpoints = Tcp::resolver::results_type;

  bool Start() override;
  void Stop() override;
  void Write(quorin::ByteView bytes) override;

  bool CanBind();
  void Connect();
  void ResolveCallback(const Error& error, const Endpoints& endpoints);
  void TryEndpoint(Endpoints::const_iterator next, Error last_error);
  Error OpenSocket(const Tcp& protocol);
  void ConnectCallback(const Error& error);
  void StartConnectTimer();
  void Reconnect();
  void Disconnect();
  void Read();
  void ReadCallback(const Error& error, std::size_t count);

  TCPConfig tcp_;
  std::string endpoint_text_;
  boost::asio::ip::address source_;  // unspecified: the system chooses
  Tcp::socket socket_;
  Tcp::resolver resolver_;
  Endpoints endpoints_;
  bool started_ = false;
  std::string bind_failure_;
  bool connected_ = false;
  std::array<std::uint8_t, 512> chunk_{};
  TimerRef reconnect_timer_{executor()};
  TimerRef connect_timer_{executor()};
  quorin::Lifetime attempt_;  // no completion of one connection is taken for one of the next
};

}  // namespace Modbus
