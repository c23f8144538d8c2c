/*
 * Ties the timers and posted actions of the Modbus code to the event loop. Executor makes the
 * timers, and TimerRef holds one at a time.
 */
#include "executor.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "quorin/timer.hpp"

namespace Modbus {
namespace {

class LoopTimer : public TimerIf {
 public:
  LoopTimer(boost::asio::io_context& io, TimePoint expiry, Action action) : timer_(io) {
    timer_.StartAt(expiry, std::move(action));
  }

 private:
  quorin::Timer timer_;
};

}  // namespace

std::unique_ptr<TimerIf> Executor::Start(TimePoint expiry, Action action) {
  return std::make_unique<LoopTimer>(io_, expiry, std::move(action));
}

// Unlike a timer, a posted action has no handle to destroy, hence the guard.
void Executor::Post(Action action) { boost::asio::post(io_, lifetime_.Guard(std::move(action))); }

// A timer that is already running keeps both its expiry and its action; the new action is dropped.
void TimerRef::StartAction(Milliseconds delay, Action action) {
  if (!IsActive()) RestartAction(delay, std::move(action));
}

void TimerRef::RestartAction(Milliseconds delay, Action action) {
  RestartAction(executor_.GetTime() + delay, std::move(action));
}

// Assigning the new timer destroys the old one, so the earlier action no longer runs.
void TimerRef::RestartAction(TimePoint expiry, Action action) {
  timer_ = executor_.Start(expiry, [this, action = std::move(action)] {
    // Must come before the action, which may start this same timer again, as LinkLayer::HandOff
    // does; a reset afterwards would destroy the new one.
    timer_.reset();
    action();
  });
}

}  // namespace Modbus
