#include "quorin/iec61850-common/timer.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "quorin/lifetime.hpp"
#include "quorin/record_conventions.hpp"

namespace Iec61850 {

using std::chrono::milliseconds;

struct Timer::State {
  explicit State(boost::asio::io_context& io) : timer(io) {}

  boost::asio::steady_timer timer;
  quorin::Lifetime wait;
};

Timer::Timer(boost::asio::io_context& io) : state_(std::make_unique<State>(io)) {}

Timer::~Timer() = default;

void Timer::Start(milliseconds delay, std::function<void()> action) {
  state_->wait.Reset();
  state_->timer.expires_after(delay);
  state_->timer.async_wait(
      state_->wait.Guard([action = std::move(action)](const boost::system::error_code&) { action(); }));
}

void Timer::Cancel() {
  state_->wait.Reset();
  state_->timer.cancel();
}

milliseconds LoopClock::Steady() const {
  return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

std::uint64_t LoopClock::UtcMs() const { return quorin::NowMs(); }

void LoopClock::WakeBy(milliseconds time) {
  if (next_ && *next_ <= time) return;
  next_ = time;
  timer_.Start(time - Steady(), [this] {
    next_.reset();
    wake_();
  });
}

}  // namespace Iec61850
