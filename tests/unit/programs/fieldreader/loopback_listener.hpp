#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <stdexcept>

#include "quorin/process/unique_fd.hpp"

namespace quorin {

// Listens on a free port of 127.0.0.1.
struct LoopbackListener {
  LoopbackListener() {
    sockaddr_in address{.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
    auto* const generic = reinterpret_cast<sockaddr*>(&address);
    socklen_t size = sizeof address;
    if (::bind(fd.get(), generic, size) != 0 || ::listen(fd.get(), 1) != 0 ||
        ::getsockname(fd.get(), generic, &size) != 0) {
      throw std::runtime_error("Cannot listen");
    }
    port = ntohs(address.sin_port);
  }

  UniqueFd fd{::socket(AF_INET, SOCK_STREAM, 0)};
  std::uint16_t port = 0;
};

}  // namespace quorin
