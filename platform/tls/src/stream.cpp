/*
 * Carries one connection at a time from opening through reading and writing to its end. Opening
 * runs from look-up or adoption through ShakeHands to FinishOpening, against a single deadline.
 * After that, one read and at most one write are pending, and an error in either goes through Fail
 * to the closing handler. Pending operations hold the Connection by shared pointer, so their
 * handlers test closed_ before they touch anything. The code has no locks and counts on its calls
 * and handlers not running at the same time.
 */
#include <netinet/tcp.h>

#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>

#include "connection.hpp"
#include "context_state.hpp"

namespace quorin::tls {

namespace asio = boost::asio;

bool Stream::Connection::Adopt(Tcp::socket socket) {
  socket_ = std::move(socket);
  // NotePeer returns an error code, which is true on failure, hence the negation.
  return !NotePeer();
}

void Stream::Connection::BeginOpening(const std::optional<Context>& tls, std::chrono::milliseconds timeout, Done done) {
  // The copy keeps the shared state alive for as long as the connection, including the pinned
  // certificates that the handshake reads through a raw pointer.
  context_ = tls;
  on_opened_ = std::move(done);
  deadline_.expires_after(timeout);
  // A cancelled wait arrives with an error and is ignored. One that had expired just before the
  // cancel arrives without, but then finds on_opened_ empty in FinishOpening.
  deadline_.async_wait([self = shared_from_this()](const Error& error) {
    if (!error) self->FinishOpening(asio::error::timed_out);
  });
}

void Stream::Connection::Connect(const Target& target, const std::optional<Context>& tls,
                                 std::chrono::milliseconds timeout, Done done) {
  BeginOpening(tls, timeout, std::move(done));
  local_address_ = target.local_address;

  // An address needs no look-up, and so no resolver thread.
  Error not_an_address;
  const auto address = asio::ip::make_address(target.host, not_an_address);
  if (!not_an_address) {
    untried_ = {{address, target.port}};
    // Posted, because an endpoint that cannot be opened would otherwise run `done` inside Connect.
    return asio::post(io_, [self = shared_from_this()] { self->TryNextEndpoint({}); });
  }
  const auto resolver = std::make_shared<Tcp::resolver>(io_);
  // The handler holds the resolver, whose destruction would cancel the look-up.
  resolver->async_resolve(target.host, std::to_string(target.port), Tcp::resolver::numeric_service,
                          [self = shared_from_this(), resolver](const Error& error, const auto& results) {
                            self->untried_.assign(results.begin(), results.end());
                            // This error is reported only when there is no endpoint to try;
                            // otherwise the first OpenSocket overwrites it.
                            self->TryNextEndpoint(error ? error : asio::error::host_not_found);
                          });
}

// Tries the endpoints in order, calling itself again from the completion handler. With two
// endpoints, a refusal by the first starts the second, and only if that fails too is an error
// reported, namely the second one's. The deadline is not renewed between them.
void Stream::Connection::TryNextEndpoint(Error last_error) {
  if (closed_) return;
  while (!untried_.empty()) {
    const Tcp::endpoint remote = untried_.front();
    untried_.erase(untried_.begin());
    if ((last_error = OpenSocket(remote))) continue;
    return socket_.async_connect(remote, [self = shared_from_this()](Error error) {
      if (self->closed_) return;
      if (error || (error = self->NotePeer())) return self->TryNextEndpoint(error);
      self->ShakeHands(asio::ssl::stream_base::client);
    });
  }
  FinishOpening(last_error);
}

Stream::Connection::Error Stream::Connection::OpenSocket(const Tcp::endpoint& remote) {
  Error error;
  // The socket may still be open from the endpoint tried before, and opening it twice is an error.
  // Whatever close reports is overwritten by open.
  socket_.close(error);
  socket_.open(remote.protocol(), error);
  if (error || local_address_.empty()) return error;
  const auto local = asio::ip::make_address(local_address_, error);
  // "0.0.0.0" is taken for "any", also towards an IPv6 peer.
  if (!error && !local.is_unspecified()) socket_.bind({local, 0}, error);
  return error;
}

Stream::Connection::Error Stream::Connection::NotePeer() {
  Error error;
  const Tcp::endpoint peer = socket_.remote_endpoint(error);
  if (error) return error;
  asio::ip::address address = peer.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  // From here on is_open() is true, although a TLS handshake may still be to come.
  // Stream::Handshake relies on this for accepted sockets.
  peer_address_ = address.to_string();
  peer_port_ = peer.port();
  // Small frames that wait for an answer are the rule in every protocol on top.
  socket_.set_option(Tcp::no_delay(true), error);
  return error;
}

void Stream::Connection::Accept(const std::optional<Context>& tls, std::chrono::milliseconds timeout, Done done) {
  BeginOpening(tls, timeout, std::move(done));
  asio::post(io_, [self = shared_from_this()] {
    if (!self->closed_) self->ShakeHands(asio::ssl::stream_base::server);
  });
}

void Stream::Connection::ShakeHands(asio::ssl::stream_base::handshake_type side) {
  if (!context_) return FinishOpening({});
  // The TLS stream only refers to socket_, so closing the socket also ends the TLS operations.
  tls_.emplace(socket_, context_->state_->ssl);
  tls_->async_handshake(side, [self = shared_from_this()](const Error& error) { self->FinishOpening(error); });
}

// Success, failure and time-out all end here, and the first to arrive wins. The handler is moved
// out before Close, which would clear it, and runs last, so that it finds the stream in its final
// state and may reconnect or destroy it.
void Stream::Connection::FinishOpening(const Error& error) {
  if (closed_ || !on_opened_) return;
  const Done done = std::exchange(on_opened_, nullptr);
  deadline_.cancel();
  if (error) Close();
  done(error);
}

void Stream::Connection::Start(DataHandler on_data, Done on_closed) {
  if (closed_) return;
  on_data_ = std::make_shared<DataHandler>(std::move(on_data));
  on_closed_ = std::move(on_closed);
  Read();
}

void Stream::Connection::Read() {
  auto handler = [self = shared_from_this()](const Error& error, std::size_t count) {
    if (self->closed_) return;
    // A peer that drops the connection without a TLS close notification, as Close does here, shows
    // up as a truncated stream.
    if (error) return self->Fail(error == asio::ssl::error::stream_truncated ? asio::error::eof : error);
    const auto on_data = self->on_data_;
    (*on_data)(ByteView(self->received_).first(count));
    // The next read reuses received_, so it must wait until the handler has returned; the view
    // passed to the handler is good only until then.
    if (!self->closed_) self->Read();
  };
  if (tls_) {
    tls_->async_read_some(asio::buffer(received_), std::move(handler));
  } else {
    socket_.async_read_some(asio::buffer(received_), std::move(handler));
  }
}

void Stream::Connection::Write(ByteView bytes, std::function<void()> on_written) {
  if (!is_open() || overflowed_) return;
  // The limit itself is still allowed: with 4194000 bytes queued, 304 more fit and 305 end the
  // connection.
  if (queued() + bytes.size() > kQueueLimit) {
    // Makes further writes be ignored until the posted Fail has run. It is posted so that the
    // closing handler does not run inside Write.
    overflowed_ = true;
    return asio::post(io_, [self = shared_from_this()] { self->Fail(asio::error::no_buffer_space); });
  }
  waiting_.bytes.insert(waiting_.bytes.end(), bytes.begin(), bytes.end());
  if (on_written) waiting_.on_written.push_back(std::move(on_written));
  WriteWaiting();
}

// Runs one write at a time, since the pieces of two overlapping ones could mix. What is queued
// meanwhile gathers in waiting_: if B and C are written while A is under way, they go out together
// as the next batch. An empty write with a handler also makes a batch, so its handler keeps its
// place in the order.
void Stream::Connection::WriteWaiting() {
  if (write_running_ || (waiting_.bytes.empty() && waiting_.on_written.empty())) return;
  write_running_ = true;
  // The pending operation refers to these bytes, so writing_ must not change until it completes.
  writing_ = std::exchange(waiting_, {});
  auto handler = [self = shared_from_this()](const Error& error, std::size_t) {
    if (self->closed_) return;
    if (error) return self->Fail(error);
    const Batch written = std::exchange(self->writing_, {});
    self->write_running_ = false;
    // Started before the handlers run, so that anything they write joins the batch after this one.
    self->WriteWaiting();
    for (const auto& on_written : written.on_written) {
      if (!self->closed_) on_written();
    }
  };
  if (tls_) {
    asio::async_write(*tls_, asio::buffer(writing_.bytes), std::move(handler));
  } else {
    asio::async_write(socket_, asio::buffer(writing_.bytes), std::move(handler));
  }
}

// With an idle time of 60 s, an interval of 10 s and 3 probes, a silent peer is given up after
// about 90 s, and the limit for unacknowledged data becomes (60 + 10 * 3) * 1000 = 90000 ms.
void Stream::Connection::KeepAlive(int idle_s, int interval_s, int probes) {
  // These fail only on a socket that is closed already.
  const auto set = [this](int level, int option, int value) {
    ::setsockopt(socket_.native_handle(), level, option, &value, sizeof value);
  };
  set(SOL_SOCKET, SO_KEEPALIVE, 1);
  set(IPPROTO_TCP, TCP_KEEPIDLE, idle_s);
  set(IPPROTO_TCP, TCP_KEEPINTVL, interval_s);
  set(IPPROTO_TCP, TCP_KEEPCNT, probes);
  // No probes are sent while data waits for its acknowledgement, and that wait would last a quarter of an hour.
  set(IPPROTO_TCP, TCP_USER_TIMEOUT, (idle_s + interval_s * probes) * 1000);
}

void Stream::Connection::Fail(const Error& error) {
  if (closed_) return;
  // Taken out first, because Close clears it. It is empty when a write fails before Start.
  const Done on_closed = std::exchange(on_closed_, nullptr);
  Close();
  if (on_closed) on_closed(error);
}

void Stream::Connection::Close() {
  // Set before anything else: clearing the handlers below may destroy the Stream, whose destructor
  // calls Close again.
  if (std::exchange(closed_, true)) return;
  Error ignored;
  socket_.close(ignored);
  deadline_.cancel();
  // The handlers may hold the last reference to the stream's owner.
  const auto keep_alive = shared_from_this();
  on_opened_ = nullptr;
  on_data_ = nullptr;
  on_closed_ = nullptr;
  waiting_ = {};
  // The bytes stay, as the cancelled write may still refer to them until its handler has run.
  writing_.on_written.clear();
}

Stream::Stream(asio::io_context& io) : io_(io), connection_(std::make_shared<Connection>(io)) {}

Stream::~Stream() { Close(); }

void Stream::Connect(const Target& target, const std::optional<Context>& tls, std::chrono::milliseconds timeout,
                     Done done) {
  Close();
  connection_ = std::make_shared<Connection>(io_);
  connection_->Connect(target, tls, timeout, std::move(done));
}

void Stream::Handshake(const std::optional<Context>& tls, std::chrono::milliseconds timeout, Done done) {
  // On a stream that is not open this does nothing, and `done` is not called.
  if (is_open()) connection_->Accept(tls, timeout, std::move(done));
}

void Stream::Start(DataHandler on_data, Done on_closed) {
  connection_->Start(std::move(on_data), std::move(on_closed));
}
void Stream::Write(ByteView bytes, std::function<void()> on_written) {
  connection_->Write(bytes, std::move(on_written));
}
void Stream::KeepAlive(std::chrono::seconds idle, std::chrono::seconds interval, int probes) {
  connection_->KeepAlive(static_cast<int>(idle.count()), static_cast<int>(interval.count()), probes);
}
void Stream::Close() { connection_->Close(); }
bool Stream::is_open() const { return connection_->is_open(); }
// A closed connection may still hold the bytes of its last write, which no longer count.
std::size_t Stream::queued() const { return is_open() ? connection_->queued() : 0; }
const std::string& Stream::peer_address() const { return connection_->peer_address(); }
std::uint16_t Stream::peer_port() const { return connection_->peer_port(); }

}  // namespace quorin::tls
