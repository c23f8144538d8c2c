#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>

#include "quorin/bus/protocol.hpp"

namespace quorin::bus {

struct Object {
  std::string name;
  std::string type;
  std::map<std::string, std::function<Outcome(const Message& arguments)>> methods;
};

// Serves any number of clients, one request at a time. Destroy it only when the loop has stopped.
class Server {
 public:
  explicit Server(boost::asio::io_context& io) : acceptor_(io), retry_(io) {}
  ~Server();

  // Listens on a socket that only this user can reach. One that a dead server left is replaced; a live one is not.
  bool Open(const std::string& path = kDefaultSocket);

  // Sets `id` on success. Fails if the bus is not open or the name is taken.
  Status Register(Object object, std::uint32_t& id);

 private:
  class Connection;

  void Accept();
  std::uint32_t IdOf(const std::string& name) const;
  Outcome Dispatch(const Request& request) const;

  boost::asio::local::stream_protocol::acceptor acceptor_;
  boost::asio::steady_timer retry_;
  std::string path_;             // once it is ours to remove
  std::vector<Object> objects_;  // ids count from 1
};

}  // namespace quorin::bus
