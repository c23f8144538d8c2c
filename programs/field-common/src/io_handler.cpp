/*
 * Gives a stream blocking reads and writes, by running the event loop from inside the read. Read
 * and ReadUntil set a deadline and call ReadSome for one piece after another; TimedOut then tells
 * a timeout, whose text goes to last_error, from a failure, which throws. Drain borrows Read with
 * its own timeouts. The members timer_ and deadline_ serve one read at a time, so a read first
 * cancels what is outstanding on the stream.
 */
#include "quorin/io/io_handler.hpp"

#include <poll.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/serial_port.hpp>
#include <optional>

#include "nested_loop.hpp"
#include "quorin/log/colours.hpp"
#include "quorin/log/log.hpp"

namespace quorin::io {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

// Shared with the handlers of a read, which may run after the read and its transport are gone.
struct PendingRead {
  Bytes buffer;
  std::optional<error_code> result;
  bool expired = false;
};

// A poll of zero length, so it returns at once. A hang-up or error on the descriptor counts as
// input too, since a read would then finish without waiting.
bool HasInput(int descriptor) {
  pollfd request{descriptor, POLLIN, 0};
  return ::poll(&request, 1, 0) > 0;
}

std::string Printable(ByteView data) {
  std::string text;
  for (const char c : AsText(data)) text += c == '\n' ? "<LF>" : c == '\r' ? "<CR>" : std::string(1, c);
  return text + " (" + std::to_string(data.size()) + "B.)";
}

std::string TimeoutText(int timeout_ms) { return "Timeout: " + std::to_string(timeout_ms) + "ms"; }

}  // namespace

void IoHandlerBase::Debug(ByteView data, const char* lead, const char* colour) const {
  QLOG_DEBUG(GetAlias()) << lead << colour << (text_debug ? Printable(data) : log::GetHexStr(data));
}

// Reads until the line falls silent or kMostDropped bytes have come. The caller's timeouts are put
// back on both ways out, because Read throws for a failed stream.
std::size_t IoHandlerBase::Drain(int first_ms, int gap_ms) {
  const int io_timeout = io_timeout_ms, char_timeout = char_timeout_ms;
  // Neither may be 0, which would wait for ever.
  io_timeout_ms = std::max(first_ms, 1);
  char_timeout_ms = std::max(gap_ms, 1);
  draining_ = true;
  const auto restore = [&] {
    io_timeout_ms = io_timeout;
    char_timeout_ms = char_timeout;
    draining_ = false;
  };
  std::size_t dropped = 0;
  try {
    dropped = Read(kMostDropped).size();
  } catch (...) {
    restore();
    throw;
  }
  restore();
  // Silence is how a drain normally ends, so its timeout text must not reach the caller.
  last_error.clear();
  return dropped;
}

template <typename Stream>
void IoHandler<Stream>::Close() {
  timer_.cancel();
  if (stream_.is_open()) stream_.close();
}

// For destructors, from which no exception may escape. Close is virtual, so during destruction it
// runs the version of the class being destroyed.
template <typename Stream>
void IoHandler<Stream>::CloseQuietly() noexcept {
  try {
    Close();
  } catch (const std::exception& error) {
    QLOG_WARN(GetAlias()) << error.what();
  }
}

template <typename Stream>
std::size_t IoHandler<Stream>::Write(ByteView data) {
  last_error.clear();
  Debug(data, "TX: ", log::colour::kBlue);
  for (ByteView rest = data; !rest.empty();) {
    error_code error;
    // A stream may accept only part of the data. After an interrupted call nothing was taken, and
    // the loop offers the same rest again.
    rest = rest.subspan(stream_.write_some(asio::buffer(rest.data(), rest.size()), error));
    if (error && error != asio::error::interrupted) throw boost::system::system_error(error, "write");
  }
  return data.size();
}

// Returns what came, even if less than `count`. With timeouts of 1000 and 50 ms and a count of 8,
// three bytes followed by 50 ms of silence return 3 bytes and "Character timeout: 50ms, 3/8B.".
template <typename Stream>
Bytes IoHandler<Stream>::Read(std::size_t count) {
  last_error.clear();
  if (count == 0) return {};
  stream_.cancel();
  NestedLoop loop(io_);
  RenewDeadline(io_timeout_ms);

  Bytes received;
  error_code error;
  while (received.size() < count && !error) {
    // An io_timeout_ms of 0 waits without end for the first byte; a character timeout has moved
    // deadline_ ahead for those that follow.
    const bool timed = io_timeout_ms > 0 || deadline_ > Clock::now();
    error = ReadSome(loop, count - received.size(), timed, received);
    if (!error && count > 1) RenewDeadline(char_timeout_ms > 0 ? char_timeout_ms : io_timeout_ms);
  }

  if (!received.empty()) Debug(received, "RX: ", log::colour::kYellow);
  if (TimedOut(error)) {
    last_error = received.empty() ? TimeoutText(io_timeout_ms)
                                  : "Character timeout: " + std::to_string(char_timeout_ms) + "ms, " +
                                        std::to_string(received.size()) + "/" + std::to_string(count) + "B.";
    if (!draining_) QLOG_DEBUG(GetAlias()) << last_error;
  }
  return received;
}

// The deadline is renewed for each byte, so it limits the silence and not the whole text. The
// delimiter stays in the result, and reaching kReadUntilLimit ends the read as a deadline does.
template <typename Stream>
std::string IoHandler<Stream>::ReadUntil(const std::vector<std::string>& delimiters) {
  last_error.clear();
  stream_.cancel();
  NestedLoop loop(io_);

  Bytes received;
  error_code error;
  const auto ends_text = [&](const std::string& delimiter) { return AsText(received).ends_with(delimiter); };
  do {
    RenewDeadline(io_timeout_ms);
    // One byte at a time, because what follows the delimiter belongs to the next read.
    error = received.size() < kReadUntilLimit ? ReadSome(loop, 1, true, received) : asio::error::operation_aborted;
  } while (!error && std::none_of(delimiters.begin(), delimiters.end(), ends_text));

  if (!received.empty()) Debug(received, "RX: ", log::colour::kYellow);
  if (TimedOut(error)) {
    last_error = TimeoutText(io_timeout_ms);
    QLOG_WARN(GetAlias()) << last_error;
  }
  return std::string(AsText(received));
}

template <typename Stream>
void IoHandler<Stream>::RenewDeadline(int timeout_ms) {
  if (timeout_ms > 0) deadline_ = Clock::now() + std::chrono::milliseconds(timeout_ms);
}

// Appends at least one byte, or gives the error; operation_aborted stands for the deadline and for a closed stream.
template <typename Stream>
error_code IoHandler<Stream>::ReadSome(NestedLoop& loop, std::size_t limit, bool timed, Bytes& received) {
  if (!stream_.is_open()) return asio::error::operation_aborted;

  const auto pending = std::make_shared<PendingRead>();
  // One piece is at most 4096 bytes; Read loops for more.
  pending->buffer.resize(std::min<std::size_t>(limit, 4096));
  stream_.async_read_some(asio::buffer(pending->buffer), [pending](const error_code& error, std::size_t size) {
    pending->buffer.resize(size);
    pending->result = error;
  });
  if (timed) {
    timer_.expires_at(deadline_);
    // Cancelling the timer also runs this handler, but with an error, which must not count as
    // expiry.
    timer_.async_wait([pending](const error_code& error) { pending->expired = !error; });
  }

  // Cancelling only queues the read's completion, so the loop has to run on until the handler has
  // set the result.
  error_code ignored;
  try {
    while (!pending->result && !pending->expired) loop.RunOne();
    // Another handler may have held the loop up past the deadline; bytes that came meanwhile were in time.
    if (!pending->result && !HasInput(stream_.native_handle())) stream_.cancel(ignored);
    while (!pending->result) loop.RunOne();
  } catch (...) {
    // The abandoned read must not swallow bytes meant for the next one. Its handler still runs
    // later, on its own share of `pending`.
    stream_.cancel(ignored);
    timer_.cancel();
    throw;
  }
  timer_.cancel();
  received.insert(received.end(), pending->buffer.begin(), pending->buffer.end());
  return *pending->result;
}

// Throws for a real failure.
template <typename Stream>
bool IoHandler<Stream>::TimedOut(const error_code& error) {
  if (error == asio::error::operation_aborted) return true;
  // A peer that closes gives eof, which is not excepted here and throws; bytes already received
  // are then logged but not returned.
  if (!error || error == asio::error::shut_down) return false;
  last_error = error.message();
  throw std::runtime_error(last_error);
}

// The template bodies are visible only here, so another stream type needs its own line or will not
// link.
template class IoHandler<asio::serial_port>;
template class IoHandler<asio::ip::tcp::socket>;
template class IoHandler<asio::local::stream_protocol::socket>;

}  // namespace quorin::io
