#include "connection.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <cstring>
#include <system_error>

#include "quorin/log/colours.hpp"
#include "quorin/log/log.hpp"

namespace quorin::redis {
namespace {

using namespace log::colour;
using Clock = std::chrono::steady_clock;

// What one read takes at most, unless a long reply has made the buffer larger.
constexpr std::size_t kReadSize = 16384;

// Replies whose room is kept for the next commands.
constexpr std::size_t kKeptReplies = 64;

// Until when the server counts as lost: once it has let a call wait out the whole bound, every call of the program,
// on any connection, fails at once for as long again. A program that ends because of the first failure thus ends
// after that one wait, rather than after one more for each last record that its stop writes; one that goes on tries
// the server again after the bound. Bytes that arrive meanwhile do not end it, as they may have been sent before the
// server fell silent.
std::atomic<Clock::rep> lost_until{0};

bool ServerLost() { return Clock::now().time_since_epoch().count() < lost_until.load(std::memory_order_relaxed); }

void TakeServerAsLost() {
  lost_until.store((Clock::now() + kServerTimeout).time_since_epoch().count(), std::memory_order_relaxed);
}

// Returns no descriptor on failure, with errno set.
UniqueFd Connect(const sockaddr* address, socklen_t length) {
  UniqueFd fd(::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fd;
  // The send time-out is also what bounds connect().
  const timeval timeout{.tv_sec = kServerTimeout.count()};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  while (::connect(fd.get(), address, length) != 0 && errno != EISCONN) {
    if (errno != EINTR) {
      const int error = errno;  // for the caller, past the close
      fd.reset();
      errno = error;
      return fd;
    }
  }
  return fd;
}

void ThrowUnlessTransient() {
  if (errno != EAGAIN && errno != EINTR) throw ConnectionError(std::strerror(errno));
}

}  // namespace

UniqueFd ConnectUnix(const std::string& path) {
  sockaddr_un address{.sun_family = AF_UNIX};
  if (path.size() >= sizeof address.sun_path) throw std::system_error(ENAMETOOLONG, std::generic_category(), "connect");
  path.copy(address.sun_path, path.size());
  UniqueFd fd = Connect(reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (!fd) throw std::system_error(errno, std::generic_category(), "connect");
  return fd;
}

UniqueFd ConnectTcp(const std::string& host, int port) {
  // With AI_ADDRCONFIG even 127.0.0.1 is not found while the board has no other address, so it is for names only.
  const bool numeric = host.find_first_not_of("0123456789.") == std::string::npos;
  const addrinfo hints{.ai_flags = numeric ? 0 : AI_ADDRCONFIG, .ai_family = AF_INET, .ai_socktype = SOCK_STREAM};
  addrinfo* found = nullptr;
  if (const int error = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found)) {
    throw std::runtime_error(std::string("resolve: ") + ::gai_strerror(error));
  }
  const std::unique_ptr<addrinfo, void (*)(addrinfo*)> owner(found, ::freeaddrinfo);

  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (UniqueFd fd = Connect(entry->ai_addr, entry->ai_addrlen)) {
      const int on = 1;
      ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      return fd;
    }
  }
  return {};
}

Connection::Connection(boost::asio::io_context& io, UniqueFd socket, Dispatch dispatch,
                       std::function<void()> dispatched)
    : socket_(io, socket.release()), dispatch_(std::move(dispatch)), dispatched_(std::move(dispatched)) {}

void Connection::Write(std::string_view bytes, std::size_t count) {
  replies_owed_ += count;
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket_.native_handle(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    } else {
      ThrowUnlessTransient();
      Await(POLLOUT, Clock::now() + kServerTimeout);
    }
  }
}

void Connection::Read() {
  // Straight into the parser's buffer, which keeps what a reply cut short left there.
  const std::span<char> room = parser_.Room(kReadSize);
  const ssize_t count = ::recv(socket_.native_handle(), room.data(), room.size(), MSG_DONTWAIT);
  if (count == 0) throw ConnectionError("End of file");
  if (count < 0) return ThrowUnlessTransient();
  parser_.Commit(static_cast<std::size_t>(count));

  // The messages taken before a bad reply still go to their callbacks.
  const auto hand_over = [this] {
    if (std::exchange(taken_, false)) dispatched_();
  };
  try {
    HandleReadData();
  } catch (const boost::bad_lexical_cast&) {
    hand_over();
    throw ConnectionError("Invalid number in redis reply");
  } catch (...) {
    hand_over();
    throw;
  }
  hand_over();
  if (parser_.broken()) throw ConnectionError("Invalid redis reply");
}

bool Connection::Take(const PushMessage& push) {
  if (!dispatch_(push)) return false;
  taken_ = true;
  return true;
}

void Connection::HandleReadData() {
  const bool logged = log::LevelValid(log::kDebug);
  const auto take_in_place = [this, logged](const PushMessage& push) {
    if (!Take(push)) return false;
    if (logged) QLOG_DEBUG("REDIS") << kYellow << push.Print();
    return true;
  };
  while (true) {
    if (parser_.NextPush(take_in_place)) continue;
    // Read where it is kept, and dropped again when it is no reply.
    ReplyParser::Reply& reply = replies_.emplace_back();
    try {
      if (!parser_.Next(reply)) {
        replies_.pop_back();
        return;
      }
    } catch (...) {
      replies_.pop_back();
      throw;
    }
    if (logged) QLOG_DEBUG("REDIS") << kYellow << reply.message.Print();
    if (!reply.message.elements.empty()) {
      if (const std::optional<PushMessage> push = AsPushMessage(reply.message); push && Take(*push)) {
        replies_.pop_back();
        continue;
      }
    }
    if (replies_owed_ == 0) {
      // Kept, it would be taken for the reply to the next command.
      QLOG_WARN("REDIS") << "Unexpected reply: " << reply.message.Print();
      replies_.pop_back();
      continue;
    }
    --replies_owed_;
  }
}

ReplyParser::Reply Connection::TakeOldestReply() {
  if (first_reply_ == replies_.size()) throw std::runtime_error("No redis command is waiting for a reply");
  ReplyParser::Reply reply = std::move(replies_[first_reply_++]);
  ForgetTakenReplies();
  return reply;
}

ReplyParser::Reply Connection::TakeNewestReply() {
  if (first_reply_ == replies_.size()) throw std::runtime_error("No redis command is waiting for a reply");
  ReplyParser::Reply reply = std::move(replies_.back());
  replies_.pop_back();
  ForgetTakenReplies();
  return reply;
}

std::span<ReplyParser::Reply> Connection::NewestReplies(std::size_t count) {
  if (replies_.size() - first_reply_ < count) throw std::runtime_error("No redis command is waiting for a reply");
  return std::span(replies_).last(count);
}

void Connection::ForgetNewestReplies(std::size_t count) {
  replies_.resize(replies_.size() - std::min(count, replies_.size() - first_reply_));
  ForgetTakenReplies();
}

void Connection::ForgetTakenReplies() {
  if (first_reply_ != replies_.size()) return;
  replies_.clear();
  first_reply_ = 0;
  // The room that a long pipeline needed is not kept for the short ones.
  if (replies_.capacity() > kKeptReplies) replies_.shrink_to_fit();
}

void Connection::AwaitFirstReply() {
  if (first_reply_ == replies_.size() && replies_owed_ > 0) AwaitReply();
}

void Connection::AwaitAllReplies() {
  while (replies_owed_ > 0) AwaitReply();
}

void Connection::AwaitReply() {
  const Deadline deadline = Clock::now() + kServerTimeout;
  for (const std::size_t owed = replies_owed_; replies_owed_ == owed;) {
    Await(POLLIN, deadline);
    Read();
  }
}

void Connection::Await(short events, Deadline deadline) {
  pollfd watched{socket_.native_handle(), events, 0};
  // A lost server is not waited for, but what it has already sent is taken.
  const bool lost = ServerLost();
  if (lost) deadline = Clock::now();
  while (true) {
    const auto left = std::max<std::chrono::milliseconds::rep>(
        0, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count());
    const int ready = ::poll(&watched, 1, static_cast<int>(left));
    if (ready > 0) return;
    if (ready < 0) {
      ThrowUnlessTransient();
    } else if (left == 0) {
      if (!lost) TakeServerAsLost();
      throw Timeout();
    }
  }
}

void Connection::OnReadable(std::function<void()> handler) {
  auto on_ready = [this, handler = std::move(handler)](const boost::system::error_code& error) {
    // A socket that cannot be watched is as good as lost: the read then finds it closed.
    if (error) ::shutdown(socket_.native_handle(), SHUT_RDWR);
    handler();
  };
  socket_.async_wait(boost::asio::posix::descriptor_base::wait_read, lifetime_.Guard(std::move(on_ready)));
}

}  // namespace quorin::redis
