/*
 * Accepts TCP connections and hands them on as streams that have not shaken hands. The pending
 * accept and the pause timer hold the Acceptor by shared pointer, so it can outlive the Listener
 * for a while; its closed socket is what tells their handlers to do nothing more. While the socket
 * is open, one accept or one pause is pending, and its completion starts the next.
 */
#include "quorin/tls/listener.hpp"

#include "connection.hpp"

namespace quorin::tls {

namespace asio = boost::asio;
using Error = boost::system::error_code;
using Tcp = asio::ip::tcp;

class Listener::Acceptor : public std::enable_shared_from_this<Acceptor> {
 public:
  Acceptor(asio::io_context& io, AcceptHandler on_accept, Stream::Done on_error)
      : io_(io), acceptor_(io), pause_(io), on_accept_(std::move(on_accept)), on_error_(std::move(on_error)) {}

  Error Open(const std::string& address, std::uint16_t port) {
    constexpr int kBacklog = 128;
    Error error;
    const Tcp::endpoint endpoint(asio::ip::make_address(address, error), port);
    if (!error) acceptor_.open(endpoint.protocol(), error);
    // Has an effect only when set before bind.
    if (!error) acceptor_.set_option(Tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor_.bind(endpoint, error);
    if (!error) acceptor_.listen(kBacklog, error);
    return error;
  }

  void Accept() {
    acceptor_.async_accept([self = shared_from_this()](const Error& error, Tcp::socket socket) {
      // A completion may already be queued when Close runs, without an error, so the socket's
      // state decides and not the error code.
      if (!self->acceptor_.is_open()) return;
      if (error) return self->Pause(error);
      // Comes before the handler, which may close or destroy the Listener and so must be able to
      // cancel this accept too.
      self->Accept();
      auto stream = std::make_unique<Stream>(self->io_);
      if (stream->connection_->Adopt(std::move(socket))) self->on_accept_(std::move(stream));
    });
  }

  void Close() {
    Error ignored;
    acceptor_.close(ignored);
    pause_.cancel();
  }

 private:
  // Out of descriptors, the next accept would fail at once and the loop would spin.
  void Pause(const Error& error) {
    pause_.expires_after(std::chrono::milliseconds(500));
    // Close cancels the wait, which runs this handler as well; the closed socket then stops it.
    pause_.async_wait([self = shared_from_this()](const Error&) {
      if (self->acceptor_.is_open()) self->Accept();
    });
    if (on_error_) on_error_(error);
  }

  asio::io_context& io_;
  Tcp::acceptor acceptor_;
  asio::steady_timer pause_;
  AcceptHandler on_accept_;
  Stream::Done on_error_;
};

Listener::Listener(asio::io_context& io) : io_(io) {}

Listener::~Listener() { Close(); }

Error Listener::Listen(const std::string& address, std::uint16_t port, AcceptHandler on_accept, Stream::Done on_error) {
  Close();
  auto acceptor = std::make_shared<Acceptor>(io_, std::move(on_accept), std::move(on_error));
  // On failure acceptor_ stays null, since the earlier listener has already been closed.
  if (const Error error = acceptor->Open(address, port)) return error;
  acceptor_ = std::move(acceptor);
  acceptor_->Accept();
  return {};
}

void Listener::Close() {
  if (acceptor_) std::exchange(acceptor_, nullptr)->Close();
}

}  // namespace quorin::tls
