#include "quorin/dnp3/objects.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

namespace quorin::dnp3 {
namespace {

using enum Encoding;
constexpr TimeField kTimed = TimeField::kAbsolute;
constexpr TimeField kRelative = TimeField::kRelative;

constexpr TypeInfo kTypes[kPointTypes] = {
    {PointType::kBinary, 1, 2, 2, 1},           {PointType::kDoubleBit, 3, 2, 4, 1},
    {PointType::kCounter, 20, 1, 22, 1},        {PointType::kFrozenCounter, 21, 1, 23, 1},
    {PointType::kAnalog, 30, 1, 32, 1},         {PointType::kBinaryOutput, 10, 2, 11, 1},
    {PointType::kAnalogOutput, 40, 1, 42, 1},   {PointType::kOctetString, 110, 1, 111, 1},
    {PointType::kTimeAndInterval, 50, 4, 0, 0},
};

// clang-format off
constexpr Variation kVariations[] = {
    {1, 1, kPackedBit, false}, {1, 2, kBitInFlags},
    {2, 1, kBitInFlags}, {2, 2, kBitInFlags, true, kTimed}, {2, 3, kBitInFlags, true, kRelative},
    {3, 1, kPackedDoubleBit, false}, {3, 2, kDoubleBitInFlags},
    {4, 1, kDoubleBitInFlags}, {4, 2, kDoubleBitInFlags, true, kTimed}, {4, 3, kDoubleBitInFlags, true, kRelative},
    {10, 1, kPackedBit, false}, {10, 2, kBitInFlags},
    {11, 1, kBitInFlags}, {11, 2, kBitInFlags, true, kTimed},
    {20, 1, kUint32}, {20, 2, kUint16}, {20, 5, kUint32, false}, {20, 6, kUint16, false},
    {21, 1, kUint32}, {21, 2, kUint16}, {21, 5, kUint32, true, kTimed}, {21, 6, kUint16, true, kTimed},
    {21, 9, kUint32, false}, {21, 10, kUint16, false},
    {22, 1, kUint32}, {22, 2, kUint16}, {22, 5, kUint32, true, kTimed}, {22, 6, kUint16, true, kTimed},
    {23, 1, kUint32}, {23, 2, kUint16}, {23, 5, kUint32, true, kTimed}, {23, 6, kUint16, true, kTimed},
    {30, 1, kInt32}, {30, 2, kInt16}, {30, 3, kInt32, false}, {30, 4, kInt16, false}, {30, 5, kFloat}, {30, 6, kDouble},
    {32, 1, kInt32}, {32, 2, kInt16}, {32, 3, kInt32, true, kTimed}, {32, 4, kInt16, true, kTimed},
    {32, 5, kFloat}, {32, 6, kDouble}, {32, 7, kFloat, true, kTimed}, {32, 8, kDouble, true, kTimed},
    {40, 1, kInt32}, {40, 2, kInt16}, {40, 3, kFloat}, {40, 4, kDouble},
    {42, 1, kInt32}, {42, 2, kInt16}, {42, 3, kInt32, true, kTimed}, {42, 4, kInt16, true, kTimed},
    {42, 5, kFloat}, {42, 6, kDouble}, {42, 7, kFloat, true, kTimed}, {42, 8, kDouble, true, kTimed},
    {50, 4, kTimeAndInterval, false},
    {110, 1, kOneOctet, false}, {111, 1, kOneOctet, false},
};

// Commands, times, and what a master steps over: command events and security statistics.
constexpr struct { std::uint8_t group, variation, bytes; } kOtherObjects[] = {
    {12, 1, 11},
    {13, 1, 1}, {13, 2, 7},
    {41, 1, 5}, {41, 2, 3}, {41, 3, 5}, {41, 4, 9},
    {43, 1, 5}, {43, 2, 3}, {43, 3, 11}, {43, 4, 9}, {43, 5, 5}, {43, 6, 9}, {43, 7, 11}, {43, 8, 15},
    {50, 1, 6}, {50, 2, 10}, {50, 3, 6},
    {51, 1, 6}, {51, 2, 6},
    {52, 1, 2}, {52, 2, 2},
    {121, 1, 7},
    {122, 1, 7}, {122, 2, 13},
};
// clang-format on

std::size_t ValueBits(Encoding encoding) {
  // In the order of Encoding.
  constexpr std::size_t kBits[] = {1, 2, 0, 0, 16, 32, 16, 32, 32, 64, 8, 88};
  return kBits[static_cast<std::size_t>(encoding)];
}

template <typename T>
double Saturate(double value, std::uint8_t& flags) {
  if constexpr (std::numeric_limits<T>::is_integer) {
    // Whatever lies short of the next whole number beyond either end fits once its fraction is cut off, which the
    // conversion to an integer does anyway.
    constexpr double kBelow = static_cast<double>(std::numeric_limits<T>::lowest()) - 1;
    constexpr double kAbove = static_cast<double>(std::numeric_limits<T>::max()) + 1;
    if (value > kBelow && value < kAbove) return value;
    value = std::trunc(value);
  }
  const double fitted = std::clamp<double>(value, std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max());
  if (fitted != value) flags |= flag::kOverRange;
  return fitted;
}

Measurement ReadMeasurement(ByteReader& in, const Variation& variation, std::optional<Timestamp> base) {
  Measurement result{.flags = variation.has_flags ? in.U8() : flag::kOnline};
  switch (variation.encoding) {
    case kBitInFlags:
      result.value = result.flags >> 7;
      result.flags &= 0x7F;
      break;
    case kDoubleBitInFlags:
      result.value = result.flags >> 6;
      result.flags &= 0x3F;
      break;
    case kUint16:
    case kUint32:
      result.value = static_cast<double>(in.UintLe(ValueBits(variation.encoding) / 8));
      break;
    case kInt16:
    case kInt32:
      result.value = static_cast<double>(in.IntLe(ValueBits(variation.encoding) / 8));
      break;
    case kFloat:
      result.value = in.F32Le();
      break;
    default:
      result.value = in.F64Le();
  }
  if (variation.time == kTimed) result.time = in.UintLe(kTimestampSize);
  if (variation.time == kRelative) {
    // Without a base the event is still worth having; it then counts as one without a time.
    const std::uint16_t offset = in.U16Le();
    if (base) result.time = *base + offset;
  }
  return result;
}

Measurement ReadPacked(ByteView data, std::size_t bits, std::size_t position) {
  const int byte = ByteReader(data).Peek(position * bits / 8);
  return {static_cast<double>(byte >> (position * bits % 8) & ((1 << bits) - 1)), flag::kOnline};
}

void ReadBlock(const ObjectBlock& block, std::optional<Timestamp> base, std::vector<Reading>& readings) {
  const TypeInfo* info = FindGroup(block.group);
  const Variation* variation = FindVariation(block.group, block.variation);
  if (variation == nullptr || info->type >= PointType::kOctetString) return;
  ByteReader in(block.data);
  for (std::uint32_t i = 0; i < block.count; ++i) {
    const auto index =
        static_cast<std::uint16_t>(block.prefix_size() > 0 ? in.UintLe(block.prefix_size()) : block.start + i);
    const Measurement measurement =
        variation->is_packed() ? ReadPacked(block.data, variation->bits(), i) : ReadMeasurement(in, *variation, base);
    readings.push_back({info->type, index, block.group == info->event_group, measurement});
  }
}

}  // namespace

std::size_t Variation::bits() const {
  const std::size_t time_size = time == kTimed ? kTimestampSize : time == kRelative ? 2 : 0;
  return ValueBits(encoding) + 8 * ((has_flags ? 1 : 0) + time_size);
}

const TypeInfo& InfoOf(PointType type) { return kTypes[static_cast<std::size_t>(type)]; }

const TypeInfo* FindGroup(std::uint8_t group) {
  for (const TypeInfo& info : kTypes) {
    if (group != 0 && (group == info.static_group || group == info.event_group)) return &info;
  }
  return nullptr;
}

const Variation* FindVariation(std::uint8_t group, std::uint8_t number) {
  for (const Variation& variation : kVariations) {
    if (variation.group == group && variation.number == number) return &variation;
  }
  return nullptr;
}

std::optional<std::size_t> ObjectBits(std::uint8_t group, std::uint8_t variation) {
  if (const Variation* known = FindVariation(group, variation)) return known->bits();
  if (group == group::kIndications && variation == 1) return 1;
  // The variation of a string is its length.
  if (FindGroup(group) == &InfoOf(PointType::kOctetString) && variation > 0) return 8 * variation;
  for (const auto& object : kOtherObjects) {
    if (object.group == group && object.variation == variation) return 8 * object.bytes;
  }
  return std::nullopt;
}

void EncodeMeasurement(SpanWriter& out, const Variation& variation, const Measurement& measurement, Timestamp base) {
  EncodeMeasurement(out.Object(variation.bits() / 8), variation, measurement, base);
}

// The writer is a copy, which the bytes it writes cannot alias, so that its position stays in a register.
void EncodeMeasurement(ObjectWriter out, const Variation& variation, const Measurement& measurement, Timestamp base) {
  std::uint8_t flags = measurement.flags;
  // The flags are known only once the value is: it may be saturated.
  const ByteSpan flag_place = out.Take(variation.has_flags ? 1 : 0);
  const double value = measurement.value;
  switch (variation.encoding) {
    case kBitInFlags:
      flags |= static_cast<int>(value) << 7;
      break;
    case kDoubleBitInFlags:
      flags |= static_cast<int>(value) << 6;
      break;
    case kUint16:
      out.UintLe<2>(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
      break;
    case kUint32:
      out.UintLe<4>(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
      break;
    case kInt16:
      out.UintLe<2>(static_cast<std::uint64_t>(static_cast<std::int64_t>(Saturate<std::int16_t>(value, flags))));
      break;
    case kInt32:
      out.UintLe<4>(static_cast<std::uint64_t>(static_cast<std::int64_t>(Saturate<std::int32_t>(value, flags))));
      break;
    case kFloat:
      out.UintLe<4>(std::bit_cast<std::uint32_t>(static_cast<float>(Saturate<float>(value, flags))));
      break;
    case kDouble:
      out.UintLe<8>(std::bit_cast<std::uint64_t>(value));
      break;
    case kOneOctet:
      out.UintLe<1>(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
      break;
    case kTimeAndInterval:
      out.Fill(ValueBits(kTimeAndInterval) / 8, 0);
      break;
    default:  // packed, which has no object of its own
      break;
  }
  if (variation.has_flags) flag_place[0] = flags;
  if (variation.time == kTimed) out.UintLe<kTimestampSize>(measurement.time.value_or(0));
  if (variation.time == kRelative) out.UintLe<2>(measurement.time.value_or(0) - base);
}

void WriteMeasurement(ByteWriter& out, const Variation& variation, const Measurement& measurement, Timestamp base) {
  std::array<std::uint8_t, kMaxObjectSize> object;
  SpanWriter in_place(ByteSpan(object).first(variation.bits() / 8));
  EncodeMeasurement(in_place, variation, measurement, base);
  out.Append(in_place.written());
}

std::vector<Reading> ReadMeasurements(const Apdu& response) {
  std::vector<Reading> readings;
  std::optional<Timestamp> base;
  for (const ObjectBlock& block : ReadBlocks(response)) {
    if (block.group == group::kTimeBase && block.count > 0) {
      base = ByteReader(block.data.last(kTimestampSize)).UintLe(kTimestampSize);
    }
    ReadBlock(block, base, readings);
  }
  return readings;
}

}  // namespace quorin::dnp3
