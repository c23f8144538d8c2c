#pragma once

#include <chrono>
#include <functional>

#include "quorin/timer.hpp"

namespace quorin::daemon {

// Repeats an attempt until it succeeds. It is for the daemons that stay up when they start without Redis: a restart of
// Redis ends them, and the service manager may well have them back before Redis is.
class Retry {
 public:
  explicit Retry(boost::asio::io_context& io) : timer_(io) {}

  // Calls `attempt` once a second, beginning a second from now, and `then` when that has returned true.
  void Until(std::function<bool()> attempt, std::function<void()> then) {
    timer_.Start(std::chrono::seconds(1), [this, attempt, then] { attempt() ? then() : Until(attempt, then); });
  }

  void Cancel() { timer_.Cancel(); }

 private:
  Timer timer_;
};

}  // namespace quorin::daemon
