#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "quorin/iec10x/iec104_stream.hpp"

namespace quorin::iec104 {

// The counters and stopwatches that either end keeps for one connection. What to do about them is the owner's affair.
class LinkState {
 public:
  using Clock = std::chrono::steady_clock;

  std::uint16_t send_number() const { return send_number_; }        // V(S)
  std::uint16_t receive_number() const { return receive_number_; }  // V(R)
  std::uint16_t acknowledged() const { return acknowledged_; }      // the peer's last N(R)
  int unacknowledged_received() const { return unacknowledged_received_; }
  bool heard() const { return last_heard_.has_value(); }
  bool test_pending() const { return test_sent_.has_value(); }

  // Both formats carry V(R), and so acknowledge all that has been received.
  void SentSFrame() { unacknowledged_received_ = 0; }
  void SentIFrame() {
    send_number_ = NextSequence(send_number_);
    unacknowledged_received_ = 0;
  }

  void ReceivedIFrame(Clock::time_point now) {
    if (unacknowledged_received_++ == 0) first_unacknowledged_ = now;
    receive_number_ = NextSequence(receive_number_);
  }

  // How many frames the N(R) newly acknowledges; nothing if it goes backwards or beyond what was sent.
  std::optional<int> Acknowledge(std::uint16_t nr) {
    if (!SequenceWithin(nr, acknowledged_, send_number_)) return std::nullopt;
    const int count = SequenceDistance(acknowledged_, nr);
    acknowledged_ = nr;
    return count;
  }

  void Heard(Clock::time_point now) { last_heard_ = now; }
  void SentTest(Clock::time_point now) { test_sent_ = last_heard_ = now; }
  void TestConfirmed() { test_sent_.reset(); }

  // What t1, t2 and t3 are compared with; zero for a stopwatch that is not running.
  Clock::duration TestAge(Clock::time_point now) const { return now - test_sent_.value_or(now); }
  Clock::duration UnacknowledgedAge(Clock::time_point now) const {
    return unacknowledged_received_ > 0 ? now - first_unacknowledged_ : Clock::duration::zero();
  }
  Clock::duration Silence(Clock::time_point now) const { return now - last_heard_.value_or(now); }

 private:
  std::uint16_t send_number_ = 0;
  std::uint16_t receive_number_ = 0;
  std::uint16_t acknowledged_ = 0;
  int unacknowledged_received_ = 0;
  Clock::time_point first_unacknowledged_;
  std::optional<Clock::time_point> last_heard_;
  std::optional<Clock::time_point> test_sent_;
};

}  // namespace quorin::iec104
