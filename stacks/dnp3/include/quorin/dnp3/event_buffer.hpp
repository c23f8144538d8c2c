#pragma once

#include <array>
#include <deque>

#include "quorin/dnp3/objects.hpp"

namespace quorin::dnp3 {

// Rises with the age of the buffer, so it also orders events.
using EventId = std::uint64_t;

struct Event {
  PointType type;
  std::uint16_t index;
  int event_class;
  const Variation* variation;
  Measurement measurement;
  bool in_flight = false;
};

// The events that no master has confirmed yet. Each type has its own room.
class EventBuffer {
 public:
  // An event, or the place of one that has gone. Those are passed over and soon dropped.
  struct Entry {
    EventId id;
    Event event;
    bool gone = false;
  };

  void SetRoom(PointType type, std::size_t events) { types_[static_cast<std::size_t>(type)].room = events; }

  // When its type is full, the oldest event of that type goes.
  void Add(const Event& event);

  // Oldest first, with places of events that have gone.
  const std::deque<Entry>& all() const { return entries_; }

  // These pass over events that an overflow has dropped meanwhile. Ids in order cost least. Events that are taken
  // out of flight belong to a fragment that failed: one of them that an overflow dropped is lost only now.
  void SetInFlight(const std::vector<EventId>& ids, bool in_flight);
  void Remove(const std::vector<EventId>& ids);

  // The classes with events that are not in flight.
  Classes unreported() const;

  // From the loss of an event until no type is full. An event that an overflow drops while it is in flight is lost
  // only if its fragment is not confirmed.
  bool overflowed() const { return overflowed_; }

 private:
  struct Share {
    std::size_t room = 0;
    std::size_t count = 0;
    std::deque<EventId> ids;  // oldest first, with some that have gone
  };

  using Place = std::deque<Entry>::iterator;

  // The end when there is no such entry.
  Place PlaceOf(EventId id);
  // Looks first at `hint`, and leaves it behind the event.
  Entry* Find(EventId id, Place& hint);
  Entry* Find(EventId id) {
    Place hint = entries_.end();
    return Find(id, hint);
  }
  void MarkGone(Entry& entry);
  // Clears out places of events that have gone: in front of all, and among the ids of the share.
  void Tidy(Share& share);
  void TidyEntries();

  std::deque<Entry> entries_;
  std::size_t gone_ = 0;  // entries that are places of events that have gone
  std::array<Share, kPointTypes> types_;
  std::array<std::size_t, 4> unreported_{};
  EventId next_id_ = 0;
  bool overflowed_ = false;
};

// The objects of one fragment of a response, and the events among them.
struct ResponsePart {
  Bytes objects;
  std::vector<EventId> events;
};

}  // namespace quorin::dnp3
