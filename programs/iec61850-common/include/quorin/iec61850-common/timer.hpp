#pragma once

#include <functional>
#include <memory>

#include "quorin/iec61850/environment.hpp"

namespace boost::asio {
class io_context;
}

namespace Iec61850 {

// Once cancelled, restarted or destroyed it does not run its action, even if the time was already up. The action may
// destroy the timer.
class Timer {
 public:
  explicit Timer(boost::asio::io_context& io);
  ~Timer();

  void Start(std::chrono::milliseconds delay, std::function<void()> action);
  void Cancel();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The stack's clock, on the event loop.
class LoopClock : public quorin::iec61850::Clock {
 public:
  LoopClock(boost::asio::io_context& io, std::function<void()> wake) : timer_(io), wake_(std::move(wake)) {}

  std::chrono::milliseconds Steady() const override;
  std::uint64_t UtcMs() const override;
  void WakeBy(std::chrono::milliseconds time) override;

 private:
  Timer timer_;
  std::function<void()> wake_;
  std::optional<std::chrono::milliseconds> next_;
};

}  // namespace Iec61850
