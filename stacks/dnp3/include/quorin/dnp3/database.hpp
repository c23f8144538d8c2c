#pragma once

#include <array>

#include "quorin/dnp3/event_buffer.hpp"

namespace quorin::dnp3 {

struct PointSettings {
  PointType type = PointType::kBinary;
  std::uint16_t index = 0;
  int event_class = 0;  // 1 to 3; class 0 makes no events
  double deadband = 0;  // of analogs and counters

  // The type's default unless the outstation can serve this one.
  std::uint8_t static_variation = 0;
  std::uint8_t event_variation = 0;
};

// The variation with which an outstation answers for this one; null when it has none.
const Variation* ServedVariation(std::uint8_t group, std::uint8_t number);

// An outstation's points and their events.
class Database {
 public:
  struct Point {
    std::uint16_t index;
    int event_class;
    double deadband;
    const Variation* static_variation;
    const Variation* event_variation;
    Measurement current;
    double last_event_value = 0;
  };

  static constexpr std::size_t kEventsPerPoint = 4;

  explicit Database(const std::vector<PointSettings>& points);

  // Sorted by index.
  const std::vector<Point>& points(PointType type) const { return points_[static_cast<std::size_t>(type)]; }

  // Both throw std::out_of_range for a point that does not exist. Update says whether it made an event.
  const Measurement& Value(PointType type, std::uint16_t index) const;
  bool Update(PointType type, std::uint16_t index, const Measurement& measurement);

  EventBuffer& events() { return events_; }
  const EventBuffer& events() const { return events_; }

 private:
  std::size_t PositionOf(PointType type, std::uint16_t index) const;

  std::array<std::vector<Point>, kPointTypes> points_;
  EventBuffer events_;
};

}  // namespace quorin::dnp3
