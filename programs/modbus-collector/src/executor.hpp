#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "quorin/lifetime.hpp"

namespace boost::asio {
class io_context;
}

namespace Modbus {

using Milliseconds = std::chrono::milliseconds;
using TimePoint = std::chrono::steady_clock::time_point;
using Action = std::function<void()>;

// A running timer. Once it is destroyed its action does not run, even if it has expired already.
class TimerIf {
 public:
  virtual ~TimerIf() = default;
};

// The clock and the event loop, as a link, its scheduler and its stations see them.
class ExecutorIf {
 public:
  virtual ~ExecutorIf() = default;
  virtual TimePoint GetTime() const = 0;
  virtual std::unique_ptr<TimerIf> Start(TimePoint expiry, Action action) = 0;

  // The action runs later, never inside the call.
  virtual void Post(Action action) = 0;
};

class Executor : public ExecutorIf {
 public:
  explicit Executor(boost::asio::io_context& io) : io_(io) {}

  TimePoint GetTime() const override { return std::chrono::steady_clock::now(); }
  std::unique_ptr<TimerIf> Start(TimePoint expiry, Action action) override;
  void Post(Action action) override;

 private:
  boost::asio::io_context& io_;
  quorin::Lifetime lifetime_;
};

// Holds at most one timer, and is idle again when that timer's action runs.
class TimerRef {
 public:
  explicit TimerRef(ExecutorIf& executor) : executor_(executor) {}
  TimerRef(const TimerRef&) = delete;
  TimerRef& operator=(const TimerRef&) = delete;

  bool IsActive() const { return timer_ != nullptr; }
  void Cancel() { timer_.reset(); }

  // Leaves a running timer alone.
  void StartAction(Milliseconds delay, Action action);

  void RestartAction(Milliseconds delay, Action action);
  void RestartAction(TimePoint expiry, Action action);

 private:
  ExecutorIf& executor_;
  std::unique_ptr<TimerIf> timer_;
};

}  // namespace Modbus
