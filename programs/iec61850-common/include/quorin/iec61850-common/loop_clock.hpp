/*
 * Gives the stack its time and its wake-ups, by joining a timer on the event loop with a callback
 * set at construction.
 */
#pragma once

#include <functional>

#include "quorin/iec61850/environment.hpp"
#include "quorin/timer.hpp"

namespace Iec61850 {

// The stack's clock, on the event loop.
class LoopClock : public quorin::iec61850::Clock {
 public:
  LoopClock(boost::asio::io_context& io, std::function<void()> wake) : timer_(io), wake_(std::move(wake)) {}

  std::chrono::milliseconds Steady() const override;
  std::uint64_t UtcMs() const override;
  void WakeBy(std::chrono::milliseconds time) override;

 private:
  quorin::Timer timer_;
  // Kept as long as the clock, so whatever it captures must remain valid.
  std::function<void()> wake_;
  std::optional<std::chrono::milliseconds> next_;
};

}  // namespace Iec61850
