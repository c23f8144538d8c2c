#include "quorin/dnp3/event_buffer.hpp"

#include <algorithm>

namespace quorin::dnp3 {

void EventBuffer::Add(const Event& event) {
  Share& share = types_[static_cast<std::size_t>(event.type)];
  events_.emplace_hint(events_.end(), next_id_, event);
  share.ids.insert(share.ids.end(), next_id_++);
  ++unreported_[event.event_class];
  if (share.ids.size() > share.room) {
    Erase(*share.ids.begin());
    overflowed_ = true;
  }
}

void EventBuffer::SetInFlight(const std::vector<EventId>& ids, bool in_flight) {
  for (const EventId id : ids) {
    const auto found = events_.find(id);
    if (found == events_.end() || std::exchange(found->second.in_flight, in_flight) == in_flight) continue;
    std::size_t& unreported = unreported_[found->second.event_class];
    unreported = in_flight ? unreported - 1 : unreported + 1;
  }
}

void EventBuffer::Remove(const std::vector<EventId>& ids) {
  for (const EventId id : ids) Erase(id);
  const auto is_full = [](const Share& share) { return share.room > 0 && share.ids.size() >= share.room; };
  overflowed_ = overflowed_ && std::any_of(types_.begin(), types_.end(), is_full);
}

void EventBuffer::Erase(EventId id) {
  const auto node = events_.extract(id);
  if (node.empty()) return;
  if (!node.mapped().in_flight) --unreported_[node.mapped().event_class];
  types_[static_cast<std::size_t>(node.mapped().type)].ids.erase(id);
}

Classes EventBuffer::unreported() const {
  Classes classes = 0;
  for (const int number : {1, 2, 3}) classes |= unreported_[number] > 0 ? ClassBit(number) : 0;
  return classes;
}

}  // namespace quorin::dnp3
