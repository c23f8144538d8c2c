#include "quorin/dnp3/database.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace quorin::dnp3 {
namespace {

const Variation* VariationOrDefault(std::uint8_t group, std::uint8_t number, std::uint8_t fallback) {
  const Variation* chosen = ServedVariation(group, number);
  return chosen != nullptr ? chosen : FindVariation(group, fallback);
}

bool IsState(PointType type) {
  return type == PointType::kBinary || type == PointType::kDoubleBit || type == PointType::kBinaryOutput;
}

}  // namespace

// Only binary inputs are ever packed; for the other states the flags always travel along.
const Variation* ServedVariation(std::uint8_t group, std::uint8_t number) {
  const Variation* variation = FindVariation(group, number);
  if (variation == nullptr || !variation->is_packed()) return variation;
  const TypeInfo& info = *FindGroup(group);
  return info.type == PointType::kBinary ? variation : FindVariation(group, info.static_default);
}

Database::Database(const std::vector<PointSettings>& points) {
  // Each list gets what it holds, not what doubling would leave it with.
  std::array<std::size_t, kPointTypes> counts{};
  for (const PointSettings& point : points) ++counts.at(static_cast<std::size_t>(point.type));
  for (std::size_t type = 0; type < kPointTypes; ++type) points_[type].reserve(counts[type]);
  for (const PointSettings& point : points) {
    const TypeInfo& info = InfoOf(point.type);
    points_[static_cast<std::size_t>(point.type)].push_back({
        .index = point.index,
        .event_class = info.event_group != 0 ? point.event_class : 0,
        .deadband = IsState(point.type) ? 0 : point.deadband,
        .static_variation = VariationOrDefault(info.static_group, point.static_variation, info.static_default),
        .event_variation = VariationOrDefault(info.event_group, point.event_variation, info.event_default),
    });
  }
  for (std::size_t type = 0; type < kPointTypes; ++type) {
    std::vector<Point>& list = points_[type];
    std::sort(list.begin(), list.end(), [](const Point& a, const Point& b) { return a.index < b.index; });
    events_.SetRoom(static_cast<PointType>(type), kEventsPerPoint * list.size());
  }
}

std::size_t Database::PositionOf(PointType type, std::uint16_t index) const {
  const std::vector<Point>& list = points(type);
  // Points are mostly numbered without gaps, and then an index tells its place at once.
  if (!list.empty() && index >= list.front().index) {
    if (const std::size_t guess = index - list.front().index; guess < list.size() && list[guess].index == index) {
      return guess;
    }
  }
  const auto found =
      std::partition_point(list.begin(), list.end(), [index](const Point& p) { return p.index < index; });
  if (found == list.end() || found->index != index) throw std::out_of_range("No point " + std::to_string(index));
  return found - list.begin();
}

const Measurement& Database::Value(PointType type, std::uint16_t index) const {
  return points(type)[PositionOf(type, index)].current;
}

bool Database::Update(PointType type, std::uint16_t index, const Measurement& measurement) {
  Point& point = points_[static_cast<std::size_t>(type)][PositionOf(type, index)];
  // Against the last event, not the last value: a slow drift must also be reported.
  const bool changed =
      measurement.flags != point.current.flags || std::abs(measurement.value - point.last_event_value) > point.deadband;
  point.current = measurement;
  if (!changed || point.event_class == 0) return false;
  point.last_event_value = measurement.value;
  events_.Add({type, index, point.event_class, point.event_variation, measurement});
  return true;
}

}  // namespace quorin::dnp3
