#pragma once

#include <memory>
#include <string>

#include "quorin/io/io_handler_base.hpp"
#include "quorin/io/serial_config.hpp"

namespace boost::asio {
class io_context;
}

namespace quorin::http {

// scheme://user:password@host:port/path?query
struct url {
  static url Parse(std::string text);

  std::string scheme;
  std::string user;
  std::string password;
  std::string host;
  std::string path;
  std::string query;
  int port = 0;
};

}  // namespace quorin::http

// Makes transports, so that a handler need not include Asio.
namespace quorin::protocols {

using Transport = std::unique_ptr<io::IoHandlerBase>;

// These two are not open yet.
Transport MakeSerialPort(boost::asio::io_context& io, const io::SerialConfig& config);
Transport MakeTcpClient(boost::asio::io_context& io, const std::string& host, int port);

// The settings of "serial://19200:7E1@/dev/ttyS2".
io::SerialConfig SerialConfigOf(const http::url& url);

// The open transport of a serial://, tcp:// or unix:// URL. Throws when there is none to be had.
Transport CreateEndpoint(boost::asio::io_context& io, const std::string& url);

}  // namespace quorin::protocols
