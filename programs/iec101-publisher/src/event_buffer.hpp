#pragma once

#include <deque>

#include "quorin/iec10x/asdu.hpp"

namespace quorin::iec101 {

// The event ASDUs of one class that wait for the master's polls. Beyond its limit it loses its oldest events.
class EventBuffer {
 public:
  explicit EventBuffer(int most_events) : limit_(static_cast<std::size_t>(std::max(most_events, 1))) {}

  bool empty() const { return asdus_.empty(); }

  void Push(iec10x::Asdu asdu);
  iec10x::Asdu Pop();

  // For an ASDU that was popped but may not have arrived.
  void PutBack(iec10x::Asdu asdu);

  void DropCommandAnswers();

 private:
  void Trim();

  std::size_t limit_;
  std::size_t events_ = 0;
  std::deque<iec10x::Asdu> asdus_;
};

}  // namespace quorin::iec101
