#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>

#include "quorin/io/io_handler.hpp"

// Both connect without running the event loop, and with no deadline but the operating system's.
namespace quorin::io {

class TcpClientBase : public IoHandler<boost::asio::ip::tcp::socket> {
 public:
  TcpClientBase(boost::asio::io_context& io, std::string host, int port)
      : IoHandler(io), host_(std::move(host)), port_(port) {}
  ~TcpClientBase() override { CloseQuietly(); }

  // Connects over IPv4, anew if it was connected. Throws when the host does not resolve.
  bool Open() override;
  void Close() override;
  const char* GetAlias() const override { return "TCP"; }

 private:
  std::string Address() const { return host_ + ":" + std::to_string(port_); }

  std::string host_;
  int port_;
};

class UnixSocketClientBase : public IoHandler<boost::asio::local::stream_protocol::socket> {
 public:
  UnixSocketClientBase(boost::asio::io_context& io, std::string path) : IoHandler(io), path_(std::move(path)) {}
  ~UnixSocketClientBase() override { CloseQuietly(); }

  bool Open() override;
  void Close() override;
  const char* GetAlias() const override { return "UNIX"; }

 private:
  std::string path_;
};

}  // namespace quorin::io
