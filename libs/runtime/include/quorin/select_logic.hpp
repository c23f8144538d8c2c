#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <optional>

namespace quorin {

enum class SelectResult { kSelected = 0, kAlreadySelected = 2, kInvalidValue = 3 };

// The select window of one signal, for devices that have no select-before-operate of their own. It is open exactly
// while the timer's expiry lies ahead, so a fresh one is closed.
template <typename Value>
class SelectLogic {
 public:
  explicit SelectLogic(boost::asio::io_context& io) : timer_(io) {}
  SelectLogic(const SelectLogic&) = delete;
  SelectLogic& operator=(const SelectLogic&) = delete;
  virtual ~SelectLogic() = default;

  // An open window is not restarted, and a value that the signal has already is no command. With a time-out of 0
  // the select is taken but opens no window. `on_expiry` runs when the window ends without an execute.
  SelectResult Select(const Value& value, int timeout_ms, std::function<void()> on_expiry) {
    if (IsSelected()) return SelectResult::kAlreadySelected;
    const std::optional<Value> feedback = GetFeedbackValue();
    if (!feedback || value == *feedback) return SelectResult::kInvalidValue;

    timer_.cancel();
    if (timeout_ms == 0) return SelectResult::kSelected;
    selected_value_ = value;
    timer_.expires_after(std::chrono::milliseconds(timeout_ms));
    timer_.async_wait([on_expiry = std::move(on_expiry)](const boost::system::error_code& error) {
      if (!error) on_expiry();
    });
    return SelectResult::kSelected;
  }

  // Closes the window; its expiry callback does not run.
  void Deselect() { timer_.expires_at({}); }
  bool IsSelected() const { return timer_.expiry() > std::chrono::steady_clock::now(); }
  const Value& selected_value() const { return selected_value_; }

  // The signal's present value; nothing when it cannot be told, and then no select is taken.
  virtual std::optional<Value> GetFeedbackValue() = 0;

 private:
  boost::asio::steady_timer timer_;
  Value selected_value_{};
};

}  // namespace quorin
