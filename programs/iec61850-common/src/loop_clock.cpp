#include "quorin/iec61850-common/loop_clock.hpp"

#include "quorin/record_conventions.hpp"

namespace Iec61850 {

using std::chrono::milliseconds;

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
