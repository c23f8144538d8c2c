#pragma once

#include <chrono>

#include "quorin/bus/protocol.hpp"
#include "quorin/process/unique_fd.hpp"

namespace quorin::bus {

// Makes blocking calls. It connects when it has to and keeps the connection.
class Client {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Whether there is a connection now. Null means the default socket.
  bool Connect(const char* socket_path);

  // The id of the object, if the server has it.
  std::optional<std::uint32_t> Lookup(const std::string& object, Deadline deadline);

  Outcome Invoke(std::uint32_t object, const std::string& method, const Message& arguments, Deadline deadline);

 private:
  Outcome Exchange(const Request& request, Deadline deadline);

  UniqueFd socket_;
};

}  // namespace quorin::bus
