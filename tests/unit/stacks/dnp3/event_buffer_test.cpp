#include "quorin/dnp3/event_buffer.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quorin::dnp3
