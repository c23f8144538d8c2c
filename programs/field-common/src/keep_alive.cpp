/*
 * Sets the probe times first and switches keep-alive on last, so that it starts with them.
 */
#include "quorin/io/keep_alive.hpp"

#include <netinet/tcp.h>

namespace quorin::io {

void EnableKeepAlive(boost::asio::ip::tcp::socket& socket, int idle_seconds) {
  // With 10 idle seconds, a dead peer is given up after about 10 + 2 * 2 = 14.
  const std::pair<int, int> options[] = {{TCP_KEEPIDLE, idle_seconds}, {TCP_KEEPCNT, 2}, {TCP_KEEPINTVL, 2}};
  for (const auto& [name, value] : options) {
    if (::setsockopt(socket.native_handle(), IPPROTO_TCP, name, &value, sizeof value) != 0) {
      throw boost::system::system_error(errno, boost::system::system_category(), "set_option");
    }
  }
  socket.set_option(boost::asio::socket_base::keep_alive(true));
}

}  // namespace quorin::io
