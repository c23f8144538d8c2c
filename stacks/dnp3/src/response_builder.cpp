/*
 * Encodes events and runs of static values into parts of at most room_ bytes, beginning a new part
 * when the next object does not fit. Consecutive events share a header, open_, whose count is
 * rewritten with each event; static values close it. Each part also lists the ids of its events,
 * so that confirming one fragment settles just those. Release must be the last call, as it moves
 * the parts out.
 */
#include "response_builder.hpp"

#include <algorithm>

namespace quorin::dnp3 {
namespace {

constexpr std::size_t kIndexSize = 2;
constexpr std::size_t kCountSize = 2;

}  // namespace

// A part takes the whole room at once, so that its objects are written in place and never moved. What it does not
// fill is cut off when the next part begins.
void ResponseBuilder::NewPart() {
  if (!parts_.empty()) parts_.back().objects.resize(out_.position());
  Bytes& objects = parts_.emplace_back().objects;
  objects.resize(room_);
  out_ = SpanWriter(objects);
}

void ResponseBuilder::MakeRoom(std::size_t size) {
  if (size > free()) NewPart();
}

void ResponseBuilder::OpenEventHeader(const Variation& variation, Timestamp time) {
  // The headers are built aside so that their size and that of the first object can be checked
  // together. No header ends a part without an object after it.
  ByteWriter out;
  if (variation.time == TimeField::kRelative) {
    WriteHeader(out, group::kTimeBase, 1, Qualifier::COUNT_8).U8(1).UintLe(time, kTimestampSize);
  }
  WriteHeader(out, variation.group, variation.number, Qualifier::INDEXED_16);
  const std::size_t object_size = kIndexSize + variation.bits() / 8;
  MakeRoom(out.size() + kCountSize + object_size);
  out_.Append(out.bytes());
  open_ = {&variation, object_size, out_.Object(kCountSize), 0, time};
  SetCount();
}

void ResponseBuilder::SetCount() {
  // Writing through a copy leaves count_place at the start of the field, so the next call
  // overwrites the same two bytes.
  ObjectWriter count = open_.count_place;
  count.U16Le(open_.count);
}

void ResponseBuilder::AddEvent(EventId id, const Event& event, const Variation& variation) {
  const Timestamp time = event.measurement.time.value_or(0);
  // A relative time is a 16-bit offset from the base: with a base of 1000, 66535 fits, but 66536
  // or 999 needs a new header. Testing the order first keeps the subtraction from wrapping.
  const bool time_fits = variation.time != TimeField::kRelative || (time >= open_.base && time - open_.base <= 0xFFFF);
  if (open_.variation != &variation || !time_fits || open_.object_size > free()) OpenEventHeader(variation, time);
  ObjectWriter object = out_.Object(open_.object_size);
  object.U16Le(event.index);
  EncodeMeasurement(object, variation, event.measurement, open_.base);
  parts_.back().events.push_back(id);
  ++open_.count;
  SetCount();
}

void ResponseBuilder::AddRun(const Variation& variation, std::uint16_t first_index,
                             std::span<const Measurement* const> values) {
  // Events added after this run need a header of their own, since the values now lie behind the
  // old one.
  open_ = {};
  // The last index decides the width: six values from 250 end at 255 and take one byte, while
  // seven take two.
  const std::size_t width = first_index + values.size() - 1 <= 0xFF ? 1 : 2;
  const std::size_t header_size = 3 + 2 * width;
  for (std::size_t start = first_index; !values.empty();) {
    MakeRoom(header_size + (variation.bits() + 7) / 8);
    // With 20 bytes free and a 5-byte header, 15 bytes hold three objects of 40 bits or 120 packed
    // ones. MakeRoom has made sure of at least one, so the loop moves on.
    const std::size_t count = std::min(values.size(), (free() - header_size) * 8 / variation.bits());
    ByteWriter out;
    WriteHeader(out, variation.group, variation.number, width == 1 ? Qualifier::RANGE_8 : Qualifier::RANGE_16);
    out.UintLe(start, width).UintLe(start + count - 1, width);
    out_.Append(out.bytes());
    WriteValues(variation, values.first(count));
    start += count;
    values = values.subspan(count);
  }
}

void ResponseBuilder::WriteValues(const Variation& variation, std::span<const Measurement* const> values) {
  if (!variation.is_packed()) {
    const std::size_t size = variation.bits() / 8;
    ObjectWriter run = out_.Object(size * values.size());
    for (const Measurement* value : values) EncodeMeasurement(run.Object(size), variation, *value);
    return;
  }
  // Eight points to a byte, lowest bit first. Ten points take two bytes, and the upper six bits of
  // the second stay 0.
  for (std::size_t first = 0; first < values.size(); first += 8) {
    std::uint8_t bits = 0;
    for (std::size_t i = first; i < std::min(first + 8, values.size()); ++i) {
      bits |= (values[i]->value != 0 ? 1 : 0) << (i % 8);
    }
    out_.U8(bits);
  }
}

std::deque<ResponsePart> ResponseBuilder::Release() {
  // The last part still has the full room and is cut to what was written, as NewPart does for the
  // others.
  parts_.back().objects.resize(out_.position());
  return std::move(parts_);
}

}  // namespace quorin::dnp3
