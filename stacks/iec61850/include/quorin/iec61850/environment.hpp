#pragma once

#include <chrono>
#include <optional>

#include "quorin/bytes/bytes.hpp"

// What the stack needs of the program that runs it. None of these calls may call back into the stack.
namespace quorin::iec61850 {

using Millis = std::chrono::milliseconds;

// The sending side of one connection.
class Wire {
 public:
  virtual ~Wire() = default;

  virtual void Send(ByteView bytes) = 0;
  // Whether so much waits to be sent that reports had better stay in their buffers.
  virtual bool Congested() const = 0;
  // Ends the connection behind what was sent.
  virtual void Close(const std::string& reason) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;

  virtual Millis Steady() const = 0;
  virtual std::uint64_t UtcMs() const = 0;
  // Asks for a call of Wake no later than the steady time given. One call settles all requests made before it.
  virtual void WakeBy(Millis time) = 0;
};

// A timer on such a clock. Its owner asks Expired at every Wake.
class Deadline {
 public:
  explicit Deadline(Clock& clock) : clock_(clock) {}

  bool running() const { return end_.has_value(); }
  void Cancel() { end_.reset(); }

  void Start(Millis duration) {
    end_ = clock_.Steady() + duration;
    clock_.WakeBy(*end_);
  }

  // True once when the time is up.
  bool Expired() {
    if (!end_) return false;
    if (*end_ > clock_.Steady()) {
      clock_.WakeBy(*end_);
      return false;
    }
    end_.reset();
    return true;
  }

 private:
  Clock& clock_;
  std::optional<Millis> end_;
};

}  // namespace quorin::iec61850
