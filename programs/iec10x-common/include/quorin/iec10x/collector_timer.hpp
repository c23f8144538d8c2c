#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>

#include "quorin/lifetime.hpp"

namespace quorin::iec10x {

// A timer whose action never runs once it has been cancelled, restarted or destroyed, even if it was already due. The
// action may do any of the three.
class CollectorTimer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit CollectorTimer(boost::asio::io_context& io) : timer_(io) {}

  void Start(Clock::duration delay, std::function<void()> action) {
    lifetime_.Reset();
    armed_ = true;
    timer_.expires_after(delay);
    timer_.async_wait(lifetime_.Guard([this, action = std::move(action)](const boost::system::error_code&) {
      armed_ = false;
      action();
    }));
  }

  void Cancel() {
    lifetime_.Reset();
    armed_ = false;
    timer_.cancel();
  }

  bool armed() const { return armed_; }
  Clock::duration remaining() const { return timer_.expiry() - Clock::now(); }

 private:
  boost::asio::steady_timer timer_;
  Lifetime lifetime_;
  bool armed_ = false;
};

}  // namespace quorin::iec10x
