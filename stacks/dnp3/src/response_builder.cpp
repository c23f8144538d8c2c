#include "response_builder.hpp"

#include <algorithm>

namespace quorin::dnp3 {
namespace {

constexpr std::size_t kIndexSize = 2;

}  // namespace

// A part takes the whole room at once, zeroed, so that its objects are written in place and never moved. What it
// does not fill is cut off when the next part begins.
void ResponseBuilder::NewPart() {
  if (!parts_.empty()) parts_.back().objects.resize(used_);
  parts_.emplace_back().objects.resize(room_);
  used_ = 0;
}

void ResponseBuilder::MakeRoom(std::size_t size) {
  if (size > free()) NewPart();
}

std::uint8_t* ResponseBuilder::Grow(std::size_t size) {
  std::uint8_t* const at = parts_.back().objects.data() + used_;
  used_ += size;
  return at;
}

void ResponseBuilder::Append(const ByteWriter& bytes) { std::ranges::copy(bytes.bytes(), Grow(bytes.size())); }

void ResponseBuilder::OpenEventHeader(const Variation& variation, Timestamp time) {
  ByteWriter out;
  if (variation.time == TimeField::kRelative) {
    WriteHeader(out, group::kTimeBase, 1, Qualifier::COUNT_8).U8(1).UintLe(time, kTimestampSize);
  }
  WriteHeader(out, variation.group, variation.number, Qualifier::INDEXED_16).U16Le(0);
  const std::size_t object_size = kIndexSize + variation.bits() / 8;
  MakeRoom(out.size() + object_size);
  Append(out);
  open_ = {&variation, object_size, used_ - 2, 0, time};
}

void ResponseBuilder::AddEvent(EventId id, const Event& event, const Variation& variation) {
  const Timestamp time = event.measurement.time.value_or(0);
  const bool time_fits = variation.time != TimeField::kRelative || (time >= open_.base && time - open_.base <= 0xFFFF);
  if (open_.variation != &variation || !time_fits || open_.object_size > free()) OpenEventHeader(variation, time);
  std::uint8_t* const at = Grow(open_.object_size);
  at[0] = event.index & 0xFF;
  at[1] = event.index >> 8;
  EncodeMeasurement(at + kIndexSize, variation, event.measurement, open_.base);
  ResponsePart& part = parts_.back();
  part.events.push_back(id);
  ++open_.count;
  part.objects[open_.count_offset] = open_.count & 0xFF;
  part.objects[open_.count_offset + 1] = open_.count >> 8;
}

void ResponseBuilder::AddRun(const Variation& variation, std::uint16_t first_index,
                             std::span<const Measurement* const> values) {
  open_ = {};
  const std::size_t width = first_index + values.size() - 1 <= 0xFF ? 1 : 2;
  const std::size_t header_size = 3 + 2 * width;
  for (std::size_t start = first_index; !values.empty();) {
    MakeRoom(header_size + (variation.bits() + 7) / 8);
    const std::size_t count = std::min(values.size(), (free() - header_size) * 8 / variation.bits());
    ByteWriter out;
    WriteHeader(out, variation.group, variation.number, width == 1 ? Qualifier::RANGE_8 : Qualifier::RANGE_16);
    out.UintLe(start, width).UintLe(start + count - 1, width);
    Append(out);
    WriteValues(variation, values.first(count));
    start += count;
    values = values.subspan(count);
  }
}

void ResponseBuilder::WriteValues(const Variation& variation, std::span<const Measurement* const> values) {
  if (!variation.is_packed()) {
    const std::size_t size = variation.bits() / 8;
    std::uint8_t* at = Grow(size * values.size());
    for (const Measurement* value : values) {
      EncodeMeasurement(at, variation, *value);
      at += size;
    }
    return;
  }
  // The part's bytes start at zero.
  std::uint8_t* const bits = Grow((values.size() + 7) / 8);
  for (std::size_t i = 0; i < values.size(); ++i) bits[i / 8] |= (values[i]->value != 0 ? 1 : 0) << (i % 8);
}

std::deque<ResponsePart> ResponseBuilder::Release() {
  parts_.back().objects.resize(used_);
  return std::move(parts_);
}

}  // namespace quorin::dnp3
