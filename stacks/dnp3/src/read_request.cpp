/*
 * Turns a READ into finished response parts. Selection first collects what the headers ask for, as
 * pointers into the database, and Write then hands it all to a ResponseBuilder, events before
 * static values. The database must not change between the two steps. Nothing is marked in flight
 * here; the caller does that with the event ids in each part. OldestEvents fills a single part for
 * an unsolicited response in a similar way.
 */
#include "read_request.hpp"

#include <algorithm>

#include "response_builder.hpp"

namespace quorin::dnp3 {
namespace {

// What the headers of a READ ask for. Each event and point is chosen once, which bounds the answer.
class Selection {
 public:
  explicit Selection(const Database& database) : database_(database) {}

  Iin Add(const ObjectBlock& block) {
    if (block.group == group::kClass) return AddClass(block);
    const TypeInfo* info = FindGroup(block.group);
    if (info == nullptr) return iin::kObjectUnknown;
    // The variation of a string is its length, which is not the master's to choose.
    const bool named = block.variation != 0 && info->type != PointType::kOctetString;
    // A null variation means that none was named, and each event or point then uses its own
    // default.
    const Variation* variation = named ? ServedVariation(block.group, block.variation) : nullptr;
    if (named && variation == nullptr) return iin::kObjectUnknown;
    if (block.group == info->static_group) return AddPoints(block, info->type, variation);
    return AddEvents(block, variation, [info](const Event& event) { return event.type == info->type; });
  }

  void Write(ResponseBuilder& out) const {
    // The order of events_ is the order on the wire.
    for (const Chosen& chosen : events_) out.AddEvent(chosen.id, *chosen.event, *chosen.variation);
    for (std::size_t type = 0; type < kPointTypes; ++type) WritePoints(out, type);
  }

 private:
  Iin AddClass(const ObjectBlock& block) {
    // Variation 1 asks for class 0, all static points, and 2 to 4 for the events of classes 1 to
    // 3.
    if (block.variation < 1 || block.variation > 4) return iin::kObjectUnknown;
    if (const int number = block.variation - 1; number != 0) {
      return AddEvents(block, nullptr, [number](const Event& event) { return event.event_class == number; });
    }
    if (block.qualifier != Qualifier::ALL) return iin::kParameterError;
    // The result can be dropped because the qualifier has been checked above.
    for (std::size_t type = 0; type < kPointTypes; ++type) AddPoints(block, static_cast<PointType>(type), nullptr);
    return 0;
  }

  template <typename Predicate>
  Iin AddEvents(const ObjectBlock& block, const Variation* variation, Predicate matches) {
    if (block.qualifier != Qualifier::ALL && !block.is_count()) return iin::kParameterError;
    // An event asked for twice goes once, with the variation first asked for, and all go in the order of the events.
    const auto earlier = static_cast<std::ptrdiff_t>(events_.size());
    const auto by_id = [](const Chosen& a, const Chosen& b) { return a.id < b.id; };
    std::size_t taken = 0;
    for (const auto& [id, event, gone] : database_.events().all()) {
      // Only newly taken events count: with two already chosen, a header with a count of 5 adds up
      // to five more. A count of 0 takes none.
      if (block.is_count() && taken == block.count) break;
      // Those in flight belong to an unsolicited response that waits to be tried again.
      if (gone || event.in_flight || !matches(event)) continue;
      const Chosen chosen{id, &event, variation != nullptr ? variation : event.variation};
      // Only the part before this header is searched, since it is sorted and one pass meets each
      // event just once.
      if (std::binary_search(events_.begin(), events_.begin() + earlier, chosen, by_id)) continue;
      events_.push_back(chosen);
      ++taken;
    }
    // Both halves are in order of id, provided all() hands events out that way: 3, 7 and the new
    // 5, 9 become 3, 5, 7, 9. The search in the next call relies on it.
    std::inplace_merge(events_.begin(), events_.begin() + earlier, events_.end(), by_id);
    return 0;
  }

  Iin AddPoints(const ObjectBlock& block, PointType type, const Variation* variation) {
    if (block.qualifier != Qualifier::ALL && !block.is_range()) return iin::kParameterError;
    const std::vector<Database::Point>& points = database_.points(type);
    std::vector<const Variation*>& chosen = points_[static_cast<std::size_t>(type)];
    // New entries are null. A later header for the same type finds the size unchanged and keeps
    // the earlier choices.
    chosen.resize(points.size());
    std::size_t found = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Database::Point& point = points[i];
      if (block.is_range() && (point.index < block.start || point.index >= block.start + block.count)) continue;
      ++found;
      // Unlike with events, the last header to name a point decides its variation.
      chosen[i] = variation != nullptr ? variation : point.static_variation;
      // A bare bit would pass a doubtful state off as good.
      if (chosen[i]->is_packed() && point.current.flags != flag::kOnline)
        chosen[i] = FindVariation(chosen[i]->group, 2);
    }
    // A range that is only partly there is still served: of 10 to 14 with points 10, 11 and 13,
    // those three are sent along with the fault.
    return block.is_range() && found != block.count ? iin::kParameterError : 0;
  }

  void WritePoints(ResponseBuilder& out, std::size_t type) const {
    const std::vector<Database::Point>& points = database_.points(static_cast<PointType>(type));
    const std::vector<const Variation*>& chosen = points_[type];
    // Each run shares one variation and has indexes without gaps, as AddRun gives only the first
    // and last. If point 2 of 0 to 3 needs a different variation, the runs are 0 to 1, 2, and 3.
    // Runs of null are stepped over.
    for (std::size_t first = 0, end = 0; first < chosen.size(); first = end) {
      std::vector<const Measurement*> run;
      do {
        run.push_back(&points[end++].current);
      } while (end < chosen.size() && chosen[end] == chosen[first] && points[end].index == points[end - 1].index + 1);
      if (chosen[first] != nullptr) out.AddRun(*chosen[first], points[first].index, run);
    }
  }

  // Owns nothing: both pointers lead to objects that must outlive the Selection.
  struct Chosen {
    EventId id;
    const Event* event;
    const Variation* variation;
  };

  const Database& database_;
  std::vector<Chosen> events_;                                     // by id
  std::array<std::vector<const Variation*>, kPointTypes> points_;  // null where a point is not asked for
};

}  // namespace

ReadResult Read(const Database& database, const Apdu& request, std::size_t room) {
  Selection selection(database);
  Iin faults = 0;
  try {
    for (const ObjectBlock& block : ReadBlocks(request)) faults |= selection.Add(block);
  } catch (const DecodeError&) {
    // This replaces the faults gathered so far. The caller still gets at least one part, perhaps
    // an empty one.
    faults = iin::kParameterError;
  }
  ResponseBuilder out(room);
  selection.Write(out);
  return {faults, out.Release()};
}

ResponsePart OldestEvents(const Database& database, Classes classes, std::size_t room) {
  ResponseBuilder out(room);
  for (const auto& [id, event, gone] : database.events().all()) {
    // There is no test for in_flight, because SendUnsolicited gets here only when no response is
    // waiting, unsent or held for another try.
    if (!gone && (classes & ClassBit(event.event_class)) != 0) out.AddEvent(id, event, *event.variation);
    // A second part means the first is full. The event that began it is dropped with its id, so it
    // stays unmarked for a later response.
    if (out.parts() > 1) break;
  }
  return out.Release().front();
}

}  // namespace quorin::dnp3
