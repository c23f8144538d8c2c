#pragma once

#include <boost/asio/ip/tcp.hpp>

namespace quorin::io {

// Makes a read fail once the peer has been dead for `idle_seconds` and two probes, 2 s apart, went unanswered. Throws
// the system error when a value is refused.
void EnableKeepAlive(boost::asio::ip::tcp::socket& socket, int idle_seconds);

}  // namespace quorin::io
