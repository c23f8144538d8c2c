#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>

#include "quorin/lifetime.hpp"

namespace quorin::daemon {

// Repeats an attempt until it succeeds. It is for the daemons that stay up when they start without Redis: a restart of
// Redis ends them, and the service manager may well have them back before Redis is.
class Retry {
 public:
  explicit Retry(boost::asio::io_context& io) : timer_(io) {}

  // Calls `attempt` once a second, beginning a second from now, and `then` when that has returned true.
  void Until(std::function<bool()> attempt, std::function<void()> then) {
    timer_.expires_after(std::chrono::seconds(1));
    timer_.async_wait(lifetime_.Guard([this, attempt, then](const boost::system::error_code& cancelled) {
      if (!cancelled) attempt() ? then() : Until(attempt, then);
    }));
  }

  void Cancel() {
    lifetime_.Reset();
    timer_.cancel();
  }

 private:
  boost::asio::steady_timer timer_;
  Lifetime lifetime_;
};

}  // namespace quorin::daemon
