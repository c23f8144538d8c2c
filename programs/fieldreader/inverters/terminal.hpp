#pragma once

#include <termios.h>

#include <chrono>
#include <optional>

#include "core/model.hpp"
#include "quorin/bytes/bytes.hpp"

namespace quorin::protocols {

// TIMEOUT, which is in microseconds; when that is missing or no number, TIMEOUT_MS.
std::chrono::microseconds ReadTimeout(const fieldreader::Driver& driver);

// A serial line at 8N1 for one exchange with a Ginlong or KACO inverter. Unlike the transports, it has one deadline for
// a whole reply and does not run the event loop while it waits. It leaves the line with the settings that it found.
class Terminal {
 public:
  struct Dialect {
    const char* log_prefix;
    const char* before_code;  // between a warning and its number
    void (*report_signal)();
    void (*report_wait_failure)();
  };

  // A reply runs from its start byte to its end byte or, if it has none, to its full size.
  struct Framing {
    std::uint8_t start;
    std::optional<std::uint8_t> end;
    std::size_t size;
  };

  struct Reception {
    enum Outcome { kWhole, kTimeout, kTooLong, kFailed };

    Outcome outcome = kTimeout;
    Bytes heard;  // with the noise before the reply
    Bytes reply;
  };

  explicit Terminal(const Dialect& dialect) : dialect_(dialect) {}
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal();

  // These log why they fail.
  bool Connect(const std::string& path, int baudrate);
  // Why the last Connect failed, with the system's text.
  const std::string& failure() const { return failure_; }
  bool Send(ByteView data);

  Reception Receive(const Framing& framing, std::chrono::microseconds timeout);

  // Returns false.
  bool Warn(const char* message, int code) const;

 private:
  bool Configure(int baudrate);
  speed_t SpeedOf(int baudrate) const;
  Reception::Outcome ReadByte(std::chrono::steady_clock::time_point deadline, std::uint8_t& byte);
  void Close(int failure_code);
  std::string failure_;

  const Dialect& dialect_;
  int descriptor_ = -1;
  termios saved_{};
};

}  // namespace quorin::protocols
