#include "event_queue.hpp"

#include <algorithm>

#include "quorin/iec10x/iec104_stream.hpp"

namespace quorin::iec104 {

constexpr int kSmallestLimit = 100;

EventQueue::EventQueue(int cache_size) : limit_(std::max(cache_size, kSmallestLimit)) {}

std::optional<EventQueue::Clock::time_point> EventQueue::GetLastUnconfirmedTimestamp() const {
  return sent_.empty() ? std::nullopt : std::optional(sent_.front().sent);
}

Bytes& EventQueue::SendNext(std::uint16_t ns, Clock::time_point now) {
  Unit& unit = sent_.emplace_back(std::move(waiting_.front()));
  waiting_.pop_front();
  unit.ns = ns;
  unit.sent = now;
  return unit.frame;
}

void EventQueue::RemoveUnconfirmedUnits(std::uint64_t session_id, std::uint16_t first, std::uint16_t end) {
  if (session_id != owner_) return;
  while (!sent_.empty() && SequenceDistance(first, sent_.front().ns) < SequenceDistance(first, end)) sent_.pop_front();
}

void EventQueue::ResetQueueUnitsStatus(std::uint64_t session_id) {
  owner_ = session_id;
  for (; !sent_.empty(); sent_.pop_back()) waiting_.push_front(std::move(sent_.back()));
  std::erase_if(waiting_, [](const Unit& unit) { return unit.answer; });
}

}  // namespace quorin::iec104
