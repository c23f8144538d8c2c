#include "quorin/dnp3/event_buffer.hpp"

#include <algorithm>

namespace quorin::dnp3 {
namespace {

// The places of gone events that are kept before they are cleared out, beyond as many as there are events.
constexpr std::size_t kSlack = 64;

}  // namespace

void EventBuffer::Add(const Event& event) {
  Share& share = types_[static_cast<std::size_t>(event.type)];
  entries_.push_back({next_id_, event});
  share.ids.push_back(next_id_++);
  ++share.count;
  ++unreported_[event.event_class];
  if (share.count > share.room) {
    // One in flight is in a fragment already, and is lost only if that is never confirmed.
    if (Entry* const oldest = Find(share.ids.front())) {
      overflowed_ = overflowed_ || !oldest->event.in_flight;
      MarkGone(*oldest);
    }
    TidyEntries();
    Tidy(share);
  }
}

EventBuffer::Place EventBuffer::PlaceOf(EventId id) {
  if (entries_.empty() || id < entries_.front().id) return entries_.end();
  // Until places are cleared out from the middle, an event stands as far from the front as its id says.
  auto end = entries_.end();
  if (const EventId offset = id - entries_.front().id; offset < entries_.size()) {
    const auto guess = entries_.begin() + static_cast<std::ptrdiff_t>(offset);
    if (guess->id == id) return guess;
    end = guess;
  }
  const auto found =
      std::lower_bound(entries_.begin(), end, id, [](const Entry& entry, EventId wanted) { return entry.id < wanted; });
  return found != end && found->id == id ? found : entries_.end();
}

EventBuffer::Entry* EventBuffer::Find(EventId id, Place& hint) {
  const Place place = hint != entries_.end() && hint->id == id ? hint : PlaceOf(id);
  if (place == entries_.end()) return nullptr;
  hint = std::next(place);
  return place->gone ? nullptr : &*place;
}

// The events of a response stand in order, mostly side by side, so each is looked for where the last one ended.
void EventBuffer::SetInFlight(const std::vector<EventId>& ids, bool in_flight) {
  Place hint = entries_.end();
  for (const EventId id : ids) {
    Entry* const entry = Find(id, hint);
    // Only an overflow takes an event that is in flight, and its fragment has now failed.
    if (entry == nullptr) overflowed_ = overflowed_ || !in_flight;
    if (entry == nullptr || std::exchange(entry->event.in_flight, in_flight) == in_flight) continue;
    std::size_t& unreported = unreported_[entry->event.event_class];
    unreported = in_flight ? unreported - 1 : unreported + 1;
  }
}

void EventBuffer::Remove(const std::vector<EventId>& ids) {
  Place hint = entries_.end();
  for (const EventId id : ids) {
    if (Entry* const entry = Find(id, hint)) MarkGone(*entry);
  }
  TidyEntries();
  for (Share& share : types_) Tidy(share);
  const auto is_full = [](const Share& share) { return share.room > 0 && share.count >= share.room; };
  overflowed_ = overflowed_ && std::any_of(types_.begin(), types_.end(), is_full);
}

void EventBuffer::MarkGone(Entry& entry) {
  entry.gone = true;
  ++gone_;
  if (!entry.event.in_flight) --unreported_[entry.event.event_class];
  --types_[static_cast<std::size_t>(entry.event.type)].count;
}

// Events mostly go oldest first, so most places are cleared from the front; the rest all at once now and then.
void EventBuffer::TidyEntries() {
  while (!entries_.empty() && entries_.front().gone) {
    entries_.pop_front();
    --gone_;
  }
  if (gone_ > entries_.size() - gone_ + kSlack) {
    std::erase_if(entries_, [](const Entry& each) { return each.gone; });
    gone_ = 0;
  }
}

void EventBuffer::Tidy(Share& share) {
  // What is older than the oldest entry has gone without a doubt.
  const EventId oldest = entries_.empty() ? next_id_ : entries_.front().id;
  while (!share.ids.empty() && share.ids.front() < oldest) share.ids.pop_front();
  while (!share.ids.empty() && Find(share.ids.front()) == nullptr) share.ids.pop_front();
  if (share.ids.size() > 2 * share.count + kSlack) {
    std::erase_if(share.ids, [this](EventId id) { return Find(id) == nullptr; });
  }
}

Classes EventBuffer::unreported() const {
  Classes classes = 0;
  for (const int number : {1, 2, 3}) classes |= unreported_[number] > 0 ? ClassBit(number) : 0;
  return classes;
}

}  // namespace quorin::dnp3
