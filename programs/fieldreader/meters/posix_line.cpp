#include "meters/posix_line.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace quorin::protocols {

bool SetSpeed(termios& options, long baudrate) {
  constexpr std::pair<long, speed_t> kSpeeds[] = {
      {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},     {2400, B2400},
      {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
      {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
  };
  for (const auto& [rate, speed] : kSpeeds) {
    if (rate == baudrate) return ::cfsetispeed(&options, speed) == 0 && ::cfsetospeed(&options, speed) == 0;
  }
  errno = EINVAL;
  return false;
}

int WaitFor(int fd, short events, std::chrono::milliseconds timeout, void (*on_signal)()) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + timeout;
  while (true) {
    pollfd request{fd, events, 0};
    const milliseconds left = std::max(ceil<milliseconds>(deadline - steady_clock::now()), 0ms);
    const int result = ::poll(&request, 1, static_cast<int>(left.count()));
    if (result >= 0 || errno != EINTR) return result;
    if (on_signal != nullptr) on_signal();
  }
}

std::shared_ptr<addrinfo> Resolve(int family, const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_flags = family == AF_INET6 ? AI_NUMERICHOST : 0;
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return nullptr;
  return {found, ::freeaddrinfo};
}

}  // namespace quorin::protocols
