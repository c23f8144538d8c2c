#pragma once

#include <boost/asio/ip/tcp.hpp>

namespace quorin {

// Makes a read fail once the peer has been silent for `idle_s` and the probes after that went unanswered. Throws the
// system error when a value is refused.
void EnableKeepAlive(boost::asio::ip::tcp::socket& socket, int idle_s, int interval_s = 2, int probes = 2);

}  // namespace quorin
