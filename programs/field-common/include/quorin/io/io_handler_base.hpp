#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorin/bytes/bytes.hpp"

namespace quorin::io {

// A byte stream to a device, read with deadlines. A read looks blocking to its caller, but runs the event loop while
// it waits: other handlers run inside it, and may close this transport but not use or destroy it. stop.hpp says what
// happens when one of them stops the loop.
//
// A time-out is no exception: the read comes back short and last_error says why. Other failures throw.
class IoHandlerBase {
 public:
  // Where ReadUntil gives up on a line that keeps sending.
  static constexpr std::size_t kReadUntilLimit = 64 * 1024;

  IoHandlerBase() = default;
  IoHandlerBase(const IoHandlerBase&) = delete;
  IoHandlerBase& operator=(const IoHandlerBase&) = delete;
  virtual ~IoHandlerBase() = default;

  virtual bool Open() = 0;

  // Also ends a read that is waiting, with the bytes it has.
  virtual void Close() = 0;

  // Sends everything, and returns how much that was.
  virtual std::size_t Write(ByteView data) = 0;
  std::size_t Write(std::string_view text) { return Write(AsBytes(text)); }

  // Up to `count` bytes: the first within io_timeout_ms, each further one within char_timeout_ms.
  virtual Bytes Read(std::size_t count) = 0;

  // Everything up to and including the first delimiter. Each byte has io_timeout_ms.
  virtual std::string ReadUntil(const std::vector<std::string>& delimiters) = 0;
  std::string ReadUntil(const std::string& delimiter) { return ReadUntil(std::vector{delimiter}); }

  // Drops what the device sent that no request waits for: what comes within `first_ms`, and each byte that follows
  // within `gap_ms` of the one before, up to kMostDropped. Returns how many bytes went. The time-outs stay as they
  // were.
  std::size_t Drain(int first_ms, int gap_ms);
  static constexpr std::size_t kMostDropped = 4096;

  // Only a serial port has these. The parity is "NONE", "EVEN" or "ODD".
  virtual bool SetBaudrate(unsigned /*baudrate*/) { return false; }
  virtual bool SetDataBits(std::uint8_t /*bits*/) { return false; }
  virtual bool SetParity(const std::string& /*parity*/) { return false; }

  // The prefix of its log lines.
  virtual const char* GetAlias() const { return "IOBASE"; }

  bool text_debug = false;  // log the traffic as text, not in hexadecimal
  int io_timeout_ms = 0;    // with 0, Read waits for ever, or for what is left of an earlier read's deadline
  int char_timeout_ms = 0;  // 0 means io_timeout_ms again
  std::string last_error;   // emptied by every read and write

 protected:
  void Debug(ByteView data, const char* lead, const char* colour) const;

  bool draining_ = false;  // a quiet line is what Drain hopes for, and no time-out worth a log line
};

}  // namespace quorin::io
