#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace boost::asio {
class io_context;
}

namespace quorin {

// A timer whose action never runs once it has been cancelled, restarted or destroyed, even if it was already due. The
// action may do any of the three.
class Timer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Timer(boost::asio::io_context& io);
  ~Timer();

  void Start(Clock::duration delay, std::function<void()> action);
  void StartAt(Clock::time_point expiry, std::function<void()> action);
  void Cancel();

  bool armed() const;
  Clock::duration remaining() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quorin
