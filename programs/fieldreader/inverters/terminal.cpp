#include "inverters/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "quorin/log/log.hpp"

namespace quorin::protocols {
namespace {

using namespace std::chrono;

constexpr const char* kFlushFailed = "Problem flushing serial device, closing Serial Port.";

// Bytes that are waiting are read even after the deadline, so a flood needs a limit of its own.
constexpr std::size_t kMostHeard = 64 * 1024;

constexpr std::pair<int, speed_t> kSpeeds[] = {{110, B110},     {300, B300},     {600, B600},      {1200, B1200},
                                               {2400, B2400},   {4800, B4800},   {9600, B9600},    {19200, B19200},
                                               {38400, B38400}, {57600, B57600}, {115200, B115200}};

timespec TimeLeft(steady_clock::time_point deadline) {
  const nanoseconds left = std::max<nanoseconds>(deadline - steady_clock::now(), 0ns);
  timespec time{};
  time.tv_sec = static_cast<std::time_t>(left / 1s);
  time.tv_nsec = static_cast<long>((left % 1s).count());
  return time;
}

}  // namespace

microseconds ReadTimeout(const fieldreader::Driver& driver) {
  try {
    return microseconds(driver.GetProperty<int>("TIMEOUT"));
  } catch (const std::runtime_error&) {
    return milliseconds(driver.GetProperty<int>("TIMEOUT_MS"));
  }
}

Terminal::~Terminal() {
  if (descriptor_ < 0) return;
  if (::tcsetattr(descriptor_, TCSANOW, &saved_) != 0) {
    Warn(kFlushFailed, -1);
  } else if (::tcflush(descriptor_, TCIOFLUSH) != 0) {
    Warn(kFlushFailed, -2);
  }
  Close(-3);
}

bool Terminal::Connect(const std::string& path, int baudrate) {
  descriptor_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (descriptor_ < 0) {
    failure_ = "Failed to open port " + path + ": " + std::strerror(errno);
    Warn("Can't open the device.", errno);
  } else if (!Configure(baudrate)) {
    failure_ = "Failed to set up port " + path + " as a serial line";
    Close(-1);
  }
  if (descriptor_ < 0) QLOG_WARN(dialect_.log_prefix) << "Could not connect";
  return descriptor_ >= 0;
}

bool Terminal::Configure(int baudrate) {
  ::tcgetattr(descriptor_, &saved_);
  termios settings{};
  // No IXON or IXOFF: the terminal would swallow 0x11 and 0x13, which occur in data and checksums.
  settings.c_iflag = IGNBRK | IGNPAR;
  settings.c_cflag = CS8 | CREAD | CLOCAL;
  const speed_t speed = SpeedOf(baudrate);
  if (::cfsetispeed(&settings, speed) != 0 || ::cfsetospeed(&settings, speed) != 0) {
    return Warn("Problem setting speed (cfsetispeed/cfsetospeed).", -2);
  }
  if (::tcflush(descriptor_, TCIFLUSH) != 0) Warn("Problem flushing serial device.", -1);
  if (::tcsetattr(descriptor_, TCSANOW, &settings) != 0) {
    return Warn("Problem configuring serial device, closing Serial Port.", -2);
  }
  return ::tcflush(descriptor_, TCIOFLUSH) == 0 || Warn(kFlushFailed, -1);
}

speed_t Terminal::SpeedOf(int baudrate) const {
  for (const auto& [rate, speed] : kSpeeds) {
    if (rate == baudrate) return speed;
  }
  Warn("Unknown baudrate (B9600 used).", baudrate);
  return B9600;
}

bool Terminal::Send(ByteView data) {
  return ::write(descriptor_, data.data(), data.size()) == std::ssize(data) || Warn("Write port failure.", -1);
}

Terminal::Reception Terminal::Receive(const Framing& framing, microseconds timeout) {
  const auto deadline = steady_clock::now() + timeout;
  Reception reception;
  while (reception.reply.size() < framing.size && reception.heard.size() < kMostHeard) {
    std::uint8_t byte = 0;
    reception.outcome = ReadByte(deadline, byte);
    if (reception.outcome != Reception::kWhole) return reception;
    reception.heard.push_back(byte);
    if (reception.reply.empty() && byte != framing.start) continue;
    reception.reply.push_back(byte);
    if (framing.end ? byte == *framing.end : reception.reply.size() == framing.size) return reception;
  }
  reception.outcome = Reception::kTooLong;
  return reception;
}

Terminal::Reception::Outcome Terminal::ReadByte(steady_clock::time_point deadline, std::uint8_t& byte) {
  while (true) {
    pollfd request{descriptor_, POLLIN, 0};
    const timespec left = TimeLeft(deadline);
    const int ready = ::ppoll(&request, 1, &left, nullptr);
    if (ready == 0) return Reception::kTimeout;
    const ssize_t count = ready > 0 ? ::read(descriptor_, &byte, 1) : -1;
    if (count == 1) return Reception::kWhole;
    // A line that is ready and yields nothing has been unplugged.
    if (count == 0 || errno != EINTR) break;
    dialect_.report_signal();
  }
  ::tcflush(descriptor_, TCIOFLUSH);
  dialect_.report_wait_failure();
  return Reception::kFailed;
}

bool Terminal::Warn(const char* message, int code) const {
  QLOG_WARN(dialect_.log_prefix) << message << dialect_.before_code << "(" << code << ")";
  return false;
}

void Terminal::Close(int failure_code) {
  if (::close(std::exchange(descriptor_, -1)) != 0) Warn("Problem closing serial device.", failure_code);
}

}  // namespace quorin::protocols
