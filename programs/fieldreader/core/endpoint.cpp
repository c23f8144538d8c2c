#include "core/endpoint.hpp"

#include <cctype>
#include <cstdlib>

#include "quorin/io/serial_port.hpp"
#include "quorin/io/socket_clients.hpp"
#include "quorin/log/log.hpp"

namespace quorin::http {
namespace {

// Removes the text up to the first mark, and the mark; returns that text.
std::string TakeBefore(std::string& text, std::string_view mark) {
  const std::size_t at = text.find(mark);
  if (at == std::string::npos) return "";
  std::string head = text.substr(0, at);
  text.erase(0, at + mark.size());
  return head;
}

// Removes the text from the first mark on; returns it without its first `skip` characters.
std::string TakeFrom(std::string& text, char mark, std::size_t skip) {
  const std::size_t at = text.find(mark);
  if (at == std::string::npos) return "";
  std::string tail = text.substr(at + skip);
  text.erase(at);
  return tail;
}

}  // namespace

url url::Parse(std::string text) {
  url parts;
  parts.scheme = TakeBefore(text, "://");
  parts.query = TakeFrom(text, '?', 1);
  parts.path = TakeFrom(text, '/', 0);
  parts.user = TakeBefore(text, "@");
  parts.password = TakeFrom(parts.user, ':', 1);
  parts.port = std::atoi(TakeFrom(text, ':', 1).c_str());
  parts.host = std::move(text);
  return parts;
}

}  // namespace quorin::http

namespace quorin::protocols {
namespace {

Transport MakeTransport(boost::asio::io_context& io, const http::url& url) {
  const std::string address = url.host + url.path;
  if (url.scheme == "serial") return MakeSerialPort(io, SerialConfigOf(url));
  if (url.scheme == "unix") {
    QLOG_DEBUG("IO") << "Opening unix socket at " << address;
    return std::make_unique<io::UnixSocketClientBase>(io, address);
  }
  if (url.scheme == "tcp") {
    QLOG_DEBUG("IO") << "Opening tcp socket at " << address;
    return MakeTcpClient(io, url.host, url.port);
  }
  throw std::runtime_error("Endpoint type `" + url.scheme + "` is not supported");
}

}  // namespace

Transport MakeSerialPort(boost::asio::io_context& io, const io::SerialConfig& config) {
  return std::make_unique<io::SerialPortBase>(io, config);
}

Transport MakeTcpClient(boost::asio::io_context& io, const std::string& host, int port) {
  return std::make_unique<io::TcpClientBase>(io, host, port);
}

io::SerialConfig SerialConfigOf(const http::url& url) {
  io::SerialConfig config;
  config.device = url.host + url.path;
  try {
    config.baudrate = std::stoi(url.user);
  } catch (const std::invalid_argument&) {
    QLOG_DEBUG("IO") << "Invald baudrate: " << url.user;
  }
  if (const std::string& framing = url.password; framing.size() >= 3) {
    const int parity = std::toupper(static_cast<unsigned char>(framing[1]));
    config.data_bits = static_cast<std::uint8_t>(framing[0] - '0');
    if (parity == 'O') config.parity = io::SerialConfig::kOddParity;
    if (parity == 'E') config.parity = io::SerialConfig::kEvenParity;
    config.stop_bits = static_cast<std::uint8_t>(framing[2] - '0');
  }
  return config;
}

Transport CreateEndpoint(boost::asio::io_context& io, const std::string& url) {
  Transport transport = MakeTransport(io, http::url::Parse(url));
  if (!transport->Open()) throw std::runtime_error("Failed to open endpoint");
  return transport;
}

}  // namespace quorin::protocols
