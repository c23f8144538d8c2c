#include "quorin/timer.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "quorin/lifetime.hpp"

namespace quorin {

struct Timer::State {
  explicit State(boost::asio::io_context& io) : timer(io) {}

  void Wait(std::function<void()> action) {
    lifetime.Reset();
    armed = true;
    timer.async_wait(lifetime.Guard([this, action = std::move(action)](const boost::system::error_code&) {
      armed = false;
      action();
    }));
  }

  boost::asio::steady_timer timer;
  Lifetime lifetime;
  bool armed = false;
};

Timer::Timer(boost::asio::io_context& io) : state_(std::make_unique<State>(io)) {}

Timer::~Timer() = default;

void Timer::Start(Clock::duration delay, std::function<void()> action) {
  state_->timer.expires_after(delay);
  state_->Wait(std::move(action));
}

void Timer::StartAt(Clock::time_point expiry, std::function<void()> action) {
  state_->timer.expires_at(expiry);
  state_->Wait(std::move(action));
}

void Timer::Cancel() {
  state_->lifetime.Reset();
  state_->armed = false;
  state_->timer.cancel();
}

bool Timer::armed() const { return state_->armed; }

Timer::Clock::duration Timer::remaining() const { return state_->timer.expiry() - Clock::now(); }

}  // namespace quorin
