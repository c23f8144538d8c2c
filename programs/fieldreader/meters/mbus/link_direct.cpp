#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "meters/mbus/link.hpp"
#include "meters/posix_line.hpp"
#include "quorin/log/log.hpp"

namespace quorin::protocols {

int mbus_connect(mbus_handle& link) { return link.is_serial ? mbus_serial_connect(link) : mbus_tcp_connect(link); }

int mbus_serial_connect(mbus_handle& link) {
  link.fd.reset(::open(link.target.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!link.fd) return MBUS_COMPLAIN(-1, "failed to open tty.");
  return mbus_serial_set_baudrate(link, 2400);
}

int mbus_serial_set_baudrate(mbus_handle& link, long baudrate) {
  // With the pause that ends a read, in tenths of a second.
  constexpr std::pair<long, cc_t> kRates[] = {{300, 12}, {600, 6},  {1200, 4},  {2400, 2},
                                              {4800, 2}, {9600, 1}, {19200, 1}, {38400, 1}};
  for (const auto& [rate, pause] : kRates) {
    if (rate != baudrate) continue;
    termios options{};
    options.c_cflag = CS8 | PARENB | CREAD | CLOCAL;
    options.c_iflag = INPCK;  // else a byte with a parity error would be taken as good
    options.c_cc[VTIME] = pause;
    return SetSpeed(options, rate) ? ::tcsetattr(link.fd.get(), TCSANOW, &options) : -1;
  }
  return -1;
}

int mbus_tcp_connect(mbus_handle& link) {
  const auto fail = [&link, signature = std::string(__PRETTY_FUNCTION__)](const std::string& text) {
    link.error = signature + ": " + text;
    return -1;
  };
  UniqueFd connection(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!connection) return fail("failed to setup a socket.");
  const auto address = Resolve(AF_INET, link.target, link.port);
  if (!address) return fail("unknown host: " + link.target);
  if (::connect(connection.get(), address->ai_addr, address->ai_addrlen) != 0) {
    return fail("Failed to establish connection to " + link.target + ":" + std::to_string(link.port));
  }
  const timeval limit{4, 0};
  for (const int option : {SO_SNDTIMEO, SO_RCVTIMEO}) {
    ::setsockopt(connection.get(), SOL_SOCKET, option, &limit, sizeof limit);
  }
  link.fd = std::move(connection);
  return 0;
}

int MBUS_Wait_Data(mbus_handle& link, std::chrono::milliseconds time) {
  const auto interrupted = [] { QLOG_WARN("MBUS") << "A non blocked signal was caught."; };
  if (WaitFor(link.fd.get(), POLLIN, time, interrupted) >= 0) return 1;
  ::tcflush(link.fd.get(), TCIOFLUSH);
  QLOG_WARN("MBUS") << "Select failure.";
  return -1;
}

}  // namespace quorin::protocols
