#pragma once

#include <deque>

#include "quorin/dnp3/event_buffer.hpp"

namespace quorin::dnp3 {

// Packs events and static values into as few fragments as they need.
class ResponseBuilder {
 public:
  // The least room in which any one object fits with its headers.
  static constexpr std::size_t kMinRoom = 28;

  explicit ResponseBuilder(std::size_t room) : room_(room), out_(ByteSpan()) { NewPart(); }

  void AddEvent(EventId id, const Event& event, const Variation& variation);

  // The values of the points from `first_index` on.
  void AddRun(const Variation& variation, std::uint16_t first_index, std::span<const Measurement* const> values);

  std::size_t parts() const { return parts_.size(); }

  // Never empty.
  std::deque<ResponsePart> Release();

 private:
  // The header to which further events can be added.
  struct OpenHeader {
    const Variation* variation = nullptr;
    std::size_t object_size = 0;  // with its index
    ObjectWriter count_place;     // in the header, whose part's bytes stay where they are
    std::uint16_t count = 0;
    Timestamp base = 0;
  };

  void OpenEventHeader(const Variation& variation, Timestamp time);
  void SetCount();
  void NewPart();
  void MakeRoom(std::size_t size);
  void WriteValues(const Variation& variation, std::span<const Measurement* const> values);
  std::size_t free() const { return out_.remaining(); }

  std::size_t room_;
  std::deque<ResponsePart> parts_;
  SpanWriter out_;  // into the last part
  OpenHeader open_;
};

}  // namespace quorin::dnp3
