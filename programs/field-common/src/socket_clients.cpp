#include "quorin/io/socket_clients.hpp"

#include "nested_loop.hpp"
#include "quorin/io/stop.hpp"
#include "quorin/log/log.hpp"

namespace quorin::io {

namespace asio = boost::asio;

bool TcpClientBase::Open() {
  using asio::ip::tcp;
  const auto addresses =
      tcp::resolver(io()).resolve(tcp::v4(), host_, std::to_string(port_), tcp::resolver::address_configured);

  boost::system::error_code error = asio::error::host_not_found;
  for (auto address = addresses.begin(); error && address != addresses.end(); ++address) {
    // A signal breaks off a connect, which is how a daemon gets away from a host that does not answer.
    do {
      Socket().close();
      Socket().connect(*address, error);
    } while (error == asio::error::interrupted && IsUninterruptible(io()));
    if (error == asio::error::interrupted) throw Interrupted();
  }

  if (error) {
    last_error = "Failed to open TCP connection at " + Address() + ": " + error.message();
    QLOG_INFO(GetAlias()) << last_error;
    return false;
  }
  QLOG_INFO(GetAlias()) << "Opened TCP connection at " << Address();
  return true;
}

void TcpClientBase::Close() {
  IoHandler::Close();
  QLOG_INFO(GetAlias()) << "Closed TCP socket at " << Address();
}

bool UnixSocketClientBase::Open() {
  try {
    Socket().connect(asio::local::stream_protocol::endpoint(path_));
  } catch (const std::exception& error) {
    last_error = "Failed to open UNIX socket at " + path_ + ": " + error.what();
    QLOG_ERROR(GetAlias()) << last_error;
    return false;
  }
  QLOG_INFO(GetAlias()) << "Opened UNIX socket at " << path_;
  return true;
}

void UnixSocketClientBase::Close() {
  IoHandler::Close();
  QLOG_INFO(GetAlias()) << "Closed UNIX socket at " << path_;
}

}  // namespace quorin::io
