#pragma once

#include "quorin/tls/stream.hpp"

namespace quorin::tls {

// A listening TCP socket. Its streams have not shaken hands yet, so that a foreign address costs no TLS work. No
// handler runs after Close or the destructor.
class Listener {
 public:
  using AcceptHandler = std::function<void(std::unique_ptr<Stream>)>;

  explicit Listener(boost::asio::io_context& io);
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  // Binds to an IPv4 or IPv6 address, listens and accepts. Returns the error of the first step that fails. A failed
  // accept goes to `on_error`, and accepting goes on after a pause.
  [[nodiscard]] boost::system::error_code Listen(const std::string& address, std::uint16_t port,
                                                 AcceptHandler on_accept, Stream::Done on_error = {});
  void Close();

 private:
  class Acceptor;

  boost::asio::io_context& io_;
  std::shared_ptr<Acceptor> acceptor_;
};

}  // namespace quorin::tls
