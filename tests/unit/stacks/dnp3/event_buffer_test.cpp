#include "quorin/dnp3/event_buffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace quorin::dnp3 {
namespace {

std::vector<EventId> Present(const EventBuffer& buffer) {
  std::vector<EventId> ids;
  for (const auto& [id, event, gone] : buffer.all()) {
    if (!gone) ids.push_back(id);
  }
  return ids;
}

Event AnalogOfClass(int event_class, std::uint16_t index = 0) {
  return {
      .type = PointType::kAnalog, .index = index, .event_class = event_class, .variation = nullptr, .measurement = {}};
}

// A class that no master reads keeps its old event, while the events of another come and are confirmed by the
// thousand: the buffer stays small, and the old event stays the oldest of its type.
TEST(EventBuffer, KeepsAnOldEventAmongManyThatGo) {
  EventBuffer buffer;
  buffer.SetRoom(PointType::kAnalog, 3);
  buffer.Add(AnalogOfClass(3));
  for (EventId id = 1; id <= 10'000; ++id) {
    buffer.Add(AnalogOfClass(1));
    buffer.SetInFlight({id}, true);
    buffer.Remove({id});
    ASSERT_LE(buffer.all().size(), 200U);
  }
  EXPECT_EQ(Present(buffer), std::vector<EventId>{0});
  EXPECT_EQ(buffer.unreported(), ClassBit(3));
  EXPECT_FALSE(buffer.overflowed());

  // Full: the newest push out the oldest of the type, the old one first.
  for (int i = 0; i < 3; ++i) buffer.Add(AnalogOfClass(2));
  EXPECT_EQ(Present(buffer), (std::vector<EventId>{10'001, 10'002, 10'003}));
  EXPECT_TRUE(buffer.overflowed());
  EXPECT_EQ(buffer.unreported(), ClassBit(2));
  buffer.Remove({10'002});
  EXPECT_FALSE(buffer.overflowed());
  buffer.SetInFlight({10'001, 10'002, 10'003}, true);
  EXPECT_EQ(buffer.unreported(), 0);
  buffer.SetInFlight({10'001}, false);
  EXPECT_EQ(buffer.unreported(), ClassBit(2));
}

// Against a plain model: responses that take some of the events, out of order or in it, and confirmations of any of
// them, while events come faster than a type has room for.
TEST(EventBuffer, KeepsTheEventsThatAModelKeeps) {
  struct Modelled {
    PointType type;
    int event_class;
    bool in_flight = false;
  };
  std::mt19937 random(7);
  const auto chance = [&random](int percent) { return static_cast<int>(random() % 100) < percent; };
  for (const bool in_order : {true, false}) {
    EventBuffer buffer;
    buffer.SetRoom(PointType::kAnalog, 40);
    buffer.SetRoom(PointType::kBinary, 15);
    std::map<EventId, Modelled> model;
    EventId next = 0;
    for (int step = 0; step < 20'000; ++step) {
      if (chance(55)) {
        const PointType type = chance(70) ? PointType::kAnalog : PointType::kBinary;
        const int event_class = 1 + static_cast<int>(random() % 3);
        buffer.Add({.type = type, .index = 0, .event_class = event_class, .variation = nullptr, .measurement = {}});
        model[next++] = {type, event_class};
        const std::size_t room = type == PointType::kAnalog ? 40 : 15;
        if (std::count_if(model.begin(), model.end(), [type](const auto& one) { return one.second.type == type; }) >
            static_cast<std::ptrdiff_t>(room)) {
          model.erase(
              std::find_if(model.begin(), model.end(), [type](const auto& one) { return one.second.type == type; }));
        }
        continue;
      }
      // Some of what is there and some that has gone, as a response or a confirmation names them.
      std::vector<EventId> ids;
      for (EventId id = next > 200 ? next - 200 : 0; id < next; ++id) {
        if (chance(30)) ids.push_back(id);
      }
      if (!in_order) std::shuffle(ids.begin(), ids.end(), random);
      if (chance(50)) {
        const bool in_flight = chance(60);
        buffer.SetInFlight(ids, in_flight);
        for (const EventId id : ids) {
          if (const auto found = model.find(id); found != model.end()) found->second.in_flight = in_flight;
        }
      } else {
        buffer.Remove(ids);
        for (const EventId id : ids) model.erase(id);
      }
      std::vector<EventId> expected;
      Classes unreported = 0;
      for (const auto& [id, one] : model) {
        expected.push_back(id);
        if (!one.in_flight) unreported |= ClassBit(one.event_class);
      }
      ASSERT_EQ(Present(buffer), expected) << step;
      ASSERT_EQ(buffer.unreported(), unreported) << step;
      ASSERT_LE(buffer.all().size(), 2 * model.size() + 200) << step;
    }
  }
}

}  // namespace
}  // namespace quorin::dnp3
