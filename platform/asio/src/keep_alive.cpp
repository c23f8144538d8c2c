#include "quorin/keep_alive.hpp"

#include <netinet/tcp.h>

namespace quorin {

void EnableKeepAlive(boost::asio::ip::tcp::socket& socket, int idle_s, int interval_s, int probes) {
  const std::pair<int, int> options[] = {{TCP_KEEPIDLE, idle_s}, {TCP_KEEPCNT, probes}, {TCP_KEEPINTVL, interval_s}};
  for (const auto& [name, value] : options) {
    if (::setsockopt(socket.native_handle(), IPPROTO_TCP, name, &value, sizeof value) != 0) {
      throw boost::system::system_error(errno, boost::system::system_category(), "set_option");
    }
  }
  socket.set_option(boost::asio::socket_base::keep_alive(true));
}

}  // namespace quorin
