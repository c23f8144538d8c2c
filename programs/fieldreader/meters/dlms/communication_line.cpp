#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "meters/dlms/communication.hpp"
#include "meters/iec62056_21_codec.hpp"
#include "meters/posix_line.hpp"
#include "quorin/field/text.hpp"
#include "quorin/log/log.hpp"

namespace quorin::dlms {
namespace {

using namespace std::chrono_literals;
using protocols::WaitFor;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = 200;
constexpr auto kSocketWait = 500ms;
constexpr const char* kSent = "DLMS Frame Sent: ";

struct LineSettings {
  int baudrate = 9600;
  int data_bits = 8;
  std::string parity = "None";
  int stop_bits = 1;
};

// "9600" and "8None1".
LineSettings ParseSettings(const std::string& baudrate, const std::string& framing) {
  if (framing.size() < 2) return {std::atoi(baudrate.c_str()), 8, "", 1};
  return {std::atoi(baudrate.c_str()), framing.front() - '0', framing.substr(1, framing.size() - 2),
          framing.back() - '0'};
}

bool Apply(int fd, termios options, const LineSettings& line, int when) {
  constexpr std::pair<std::string_view, tcflag_t> kParities[] = {{"None", 0},
                                                                 {"Odd", PARENB | PARODD},
                                                                 {"Even", PARENB},
                                                                 {"Mark", PARENB | CMSPAR | PARODD},
                                                                 {"Space", PARENB | CMSPAR}};
  options.c_cflag = (options.c_cflag & ~(CRTSCTS | CSIZE | CSTOPB)) | CREAD | CLOCAL;
  for (const auto& [word, flags] : kParities) {
    if (word == line.parity) options.c_cflag = (options.c_cflag & ~(PARENB | PARODD | CMSPAR)) | flags;
  }
  // Without it a byte with a parity error reaches the frame as good.
  options.c_iflag = (options.c_cflag & PARENB) != 0 ? options.c_iflag | INPCK : options.c_iflag & ~INPCK;
  options.c_cflag |= line.data_bits == 5 ? CS5 : line.data_bits == 6 ? CS6 : line.data_bits == 7 ? CS7 : CS8;
  if (line.stop_bits == 2) options.c_cflag |= CSTOPB;
  return protocols::SetSpeed(options, line.baudrate) && ::tcsetattr(fd, when, &options) == 0;
}

bool HasEndByte(const Bytes& buffer, std::size_t start, std::uint8_t end_byte) {
  return buffer.size() >= 6 && AsText(buffer).find(static_cast<char>(end_byte), start + 1) != std::string_view::npos;
}

// One read of the descriptor; the result is that of read().
ssize_t AppendChunk(int fd, Bytes& buffer) {
  std::uint8_t chunk[kChunk];
  const ssize_t count = ::read(fd, chunk, sizeof chunk);
  if (count > 0) buffer.insert(buffer.end(), chunk, chunk + count);
  return count;
}

}  // namespace

int CGXCommunication::Open(const std::string& text) {
  Close();
  const std::vector<std::string> fields = field::Split(text, ":");
  const std::string& path = fields.front();
  const std::string refused = "Failed to set port state to FD: " + path + " with code: ";
  serial_.reset(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!serial_) return FailWithErrno("Failed to open serial port: " + path + " with code: ");
  termios options{};
  if (::tcgetattr(serial_.get(), &options) != 0) {
    return Fail(refused + std::to_string(kInvalidParameter), kInvalidParameter);
  }

  if (fields.size() == 1) QLOG_DEBUG(prefix_) << kYellow << "To few parameters provided defaulting to 9600:8None1" << 0;
  if (fields.size() == 2) return Fail("Invalid serial parameters: " + text, kInvalidParameter);
  if (!::isatty(serial_.get())) return FailWithErrno("Given port is not a serial port: ");

  const bool mode_e = client_.settings().interface == Interface::kHdlcWithModeE;
  const LineSettings line = mode_e               ? LineSettings{300, 7, "Even", 1}
                            : fields.size() == 1 ? LineSettings{}
                                                 : ParseSettings(fields[1], fields[2]);
  options.c_iflag = options.c_oflag = options.c_lflag = 0;
  options.c_cc[VMIN] = 1;
  options.c_cc[VTIME] = static_cast<cc_t>(wait_time_ms_ / 100);
  if (!Apply(serial_.get(), options, line, TCSANOW)) return FailWithErrno(refused);
  return mode_e ? OpenModeE() : kOk;
}

int CGXCommunication::OpenModeE() {
  const std::string sign_on = iec62056_21_ns::mk_signon_str(0);
  if (!WriteModeE(sign_on)) return FailWithErrno("Serial write failed: ");
  Bytes buffer;
  if (Read('\n', buffer) != kOk) return kReceiveFailed;
  const std::size_t start = AsText(buffer).starts_with(sign_on) ? sign_on.size() : 0;
  if (!HasEndByte(buffer, start, '\n') && Read('\n', buffer, start) != kOk) return kReceiveFailed;

  const std::string identification(AsText(buffer).substr(start));
  buffer.clear();
  if (!identification.starts_with('/')) {
    if (!WriteModeE("\001B0\003\r\n")) return FailWithErrno("Serial write failed: ", kSendFailed);
    Read('\n', buffer);
    return kSendFailed;
  }
  if (identification.size() <= iec62056_21_ns::kBaudPosition) return kSendFailed;
  const char speed = identification[iec62056_21_ns::kBaudPosition];
  const std::optional<int> baudrate = iec62056_21_ns::BaudrateOf(speed);
  if (!baudrate || speed > '9') return kInvalidParameter;

  if (!WriteModeE(std::string{'\006', '2', speed, '2', '\r', '\n'})) {
    return FailWithErrno("Serial write failed: ", kSendFailed);
  }
  std::this_thread::sleep_for(200ms);
  termios options{};
  if (::tcgetattr(serial_.get(), &options) != 0 || !Apply(serial_.get(), options, {*baudrate}, TCSAFLUSH)) {
    return FailWithErrno("Failed to set serial state to FD: ", kInvalidParameter);
  }
  // Some meters repeat the acknowledgement at the new speed; most stay silent.
  std::this_thread::sleep_for(800ms);
  Read('\n', buffer);
  return kOk;
}

bool CGXCommunication::WriteModeE(std::string_view text) {
  LogFrame(kSent, AsBytes(text));
  return ::write(serial_.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

int CGXCommunication::Connect(const std::string& host, std::uint16_t port) {
  Close();
  const int family = IsIPv6Address(host) ? AF_INET6 : AF_INET;
  UniqueFd connection(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!connection) return FailWithErrno("Failed to create socket: ");
  const auto address = protocols::Resolve(family, host, port);
  if (!address) {
    return FailWithErrno(family == AF_INET6 ? "Failed to convert ip address from text to binary: "
                                            : "Failed to create a socket as hostname: ");
  }
  if (::fcntl(connection.get(), F_SETFL, O_NONBLOCK) != 0) {
    return FailWithErrno("Failed to set socket to non-blocking: ", kIncomplete);
  }
  const bool at_once = ::connect(connection.get(), address->ai_addr, address->ai_addrlen) == 0;
  if (!at_once && errno != EINPROGRESS) return errno;
  socket_ = std::move(connection);
  const int result = at_once ? kOk : AwaitConnection();
  if (result != kOk) socket_.reset();
  return result;
}

int CGXCommunication::AwaitConnection() {
  if (WaitFor(socket_.get(), POLLOUT, std::chrono::seconds(wait_time_ms_ / 1000)) <= 0) return kIncomplete;
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(socket_.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
  if (error != 0) return Fail("Failed to connect socket: " + std::to_string(error), kIncomplete);
  char probe[4];
  if (::recv(socket_.get(), probe, sizeof probe, MSG_DONTWAIT) == 0) return kIncomplete;
  QLOG_INFO(prefix_) << kGreen << "Socket connected successfully";
  return kOk;
}

int CGXCommunication::SendData(const Message& frame) {
  last_sent_ = frame;
  LogFrame(kSent, frame.bytes);
  const int fd = socket_ ? socket_.get() : serial_.get();
  for (ByteView rest = frame.bytes; !rest.empty();) {
    const ssize_t count =
        socket_ ? ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL) : ::write(fd, rest.data(), rest.size());
    if (count > 0) {
      rest = rest.subspan(static_cast<std::size_t>(count));
    } else if (count == 0 || errno != EAGAIN || WaitFor(fd, POLLOUT, kSocketWait) <= 0) {
      return FailWithErrno("Data send failed: ");
    }
  }
  return kOk;
}

int CGXCommunication::Read(std::uint8_t end_byte, Bytes& buffer, std::size_t start) {
  const auto deadline = Clock::now() + milliseconds(wait_time_ms_ / 100 * 100 + 100);
  const std::size_t limit = buffer.size() + hdlc::kLargestFrame + kChunk;
  while (true) {
    const std::size_t held = buffer.size();
    const ssize_t count = AppendChunk(serial_.get(), buffer);
    if (count < 0 && errno != EAGAIN && errno != EINTR) {
      return FailWithErrno(errno == EBADF ? "Read failed. Connection is closed: "
                                          : "Read failed. Communication error: ");
    }
    if (count > 0) {
      LogFrame("DLMS Frame Received: ", buffer, held);
      if (HasEndByte(buffer, start, end_byte)) return kOk;
      if (buffer.size() > limit) return kReceiveFailed;
      continue;
    }
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return Fail("Read failed. Timeout.", kReceiveFailed);
    // A line that has hung up is always readable.
    count == 0 ? std::this_thread::sleep_for(100ms) : void(WaitFor(serial_.get(), POLLIN, left));
  }
}

int CGXCommunication::ReadSocket(Bytes& buffer) {
  constexpr int kExtraWaits = 3;
  for (int wait = 1;; ++wait) {
    const int ready = WaitFor(socket_.get(), POLLIN, kSocketWait);
    if (ready > 0) break;
    if (ready < 0) return wait == 1 ? FailWithErrno("Socket error: ", kIncomplete) : kIncomplete;
    if (wait > kExtraWaits) return Fail("Socket has timed out...", kIncomplete);
    QLOG_DEBUG(prefix_) << kYellow << "Socket timeout " << wait << "/" << kExtraWaits;
  }
  const ssize_t count = AppendChunk(socket_.get(), buffer);
  if (count < 0) return FailWithErrno("Reading socket failed: ", kReceiveFailed);
  return count == 0 ? FailWithErrno("Socket closed.", kIncomplete) : kOk;
}

int CGXCommunication::ReadData(Bytes& buffer) {
  if (socket_) return ReadSocket(buffer);
  // Only a flag that has not been seen yet can end a frame.
  if (Read(hdlc::kFlag, buffer, std::max<std::size_t>(buffer.size(), 1) - 1) == kOk) return kOk;
  return Fail("Data read failed: " + std::to_string(kReceiveFailed), kReceiveFailed);
}

void CGXCommunication::DiscardInput() {
  Bytes late;
  while (late.size() < 0x10000 && AppendChunk(socket_ ? socket_.get() : serial_.get(), late) > 0) {
  }
}

void CGXCommunication::LogFrame(const char* title, ByteView bytes, std::size_t start) const {
  if (!log::PrefixAllowed("RAW") || !log::LevelValid(log::kDebug)) return;
  QLOG_DEBUG(prefix_) << kYellow << title;
  FormatFrame(bytes, start);
}

// The secret is known by the two bytes before it, a tag and a length. So it is also hidden in an echo, and so is the
// meter's own proof.
void CGXCommunication::FormatFrame(ByteView bytes, std::size_t start) const {
  const Bytes& sent = last_sent_.bytes;
  const std::optional<std::size_t> at = last_sent_.secret_at;
  std::string text;
  for (std::size_t i = 0, hidden_until = 0; i < bytes.size(); ++i) {
    if (at && i >= 2 && bytes[i - 2] == sent[*at - 2] && bytes[i - 1] == sent[*at - 1]) {
      hidden_until = i + sent.size() - *at;
    }
    if (i >= start) text += (i < hidden_until ? "**" : ToHex(bytes.subspan(i, 1))) + " ";
  }
  QLOG_DEBUG(prefix_) << kYellow << text;
}

int CGXCommunication::Fail(const std::string& text, int code) const {
  QLOG_ERROR(prefix_) << kRed << text;
  return code;
}

int CGXCommunication::FailWithErrno(const std::string& text, std::optional<int> code) const {
  const int error = errno;
  return Fail(text + std::to_string(error), code.value_or(kSystemError | error));
}

}  // namespace quorin::dlms
