#include "quorin/bus/client.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>

namespace quorin::bus {
namespace {

struct LinkFailure {
  Status status;
};

void WaitFor(int fd, short event, Client::Deadline deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw LinkFailure{Status::kTimeout};
    pollfd wanted{fd, event, 0};
    const int ready = ::poll(&wanted, 1, static_cast<int>(left.count()));
    if (ready > 0) return;
    if (ready < 0 && errno != EINTR) throw LinkFailure{Status::kConnectionFailed};
  }
}

// How many bytes a send or recv moved.
std::size_t Progress(ssize_t result) {
  if (result > 0) return static_cast<std::size_t>(result);
  if (result < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
  throw LinkFailure{Status::kConnectionFailed};
}

void Send(int fd, ByteView bytes, Client::Deadline deadline) {
  while (!bytes.empty()) {
    WaitFor(fd, POLLOUT, deadline);
    bytes = bytes.subspan(Progress(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)));
  }
}

Bytes Receive(int fd, std::size_t count, Client::Deadline deadline) {
  Bytes bytes(count);
  for (std::size_t done = 0; done < count;) {
    WaitFor(fd, POLLIN, deadline);
    done += Progress(::recv(fd, bytes.data() + done, count - done, 0));
  }
  return bytes;
}

// The server never speaks unasked, so anything to read between calls means that it has gone.
bool Idle(int fd) {
  pollfd wanted{fd, POLLIN, 0};
  return ::poll(&wanted, 1, 0) == 0;
}

}  // namespace

bool Client::Connect(const char* socket_path) {
  if (socket_ && Idle(socket_.get())) return true;
  socket_.reset();

  const std::string_view path = socket_path ? socket_path : kDefaultSocket;
  sockaddr_un address{.sun_family = AF_UNIX};
  if (path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());

  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
  socket_ = std::move(fd);
  return true;
}

std::optional<std::uint32_t> Client::Lookup(const std::string& object, Deadline deadline) {
  const Outcome outcome = Exchange({kLookup, object}, deadline);
  if (outcome.status != Status::kOk || !outcome.reply) return std::nullopt;
  return outcome.reply->Get<std::int32_t>("id");
}

Outcome Client::Invoke(std::uint32_t object, const std::string& method, const Message& arguments, Deadline deadline) {
  return Exchange({object, method, arguments}, deadline);
}

Outcome Client::Exchange(const Request& request, Deadline deadline) {
  if (!socket_) return {Status::kConnectionFailed};
  // The connection comes back only after a whole answer, so that a late one cannot pass for the next call's.
  UniqueFd fd = std::move(socket_);
  try {
    Send(fd.get(), Encode(request), deadline);
    const std::size_t length = BodyLength(Receive(fd.get(), kPacketHeader, deadline));
    Outcome outcome = DecodeOutcome(Receive(fd.get(), length, deadline));
    socket_ = std::move(fd);
    return outcome;
  } catch (const LinkFailure& failure) {
    return {failure.status};
  } catch (const DecodeError&) {
    return {Status::kConnectionFailed};
  }
}

}  // namespace quorin::bus
