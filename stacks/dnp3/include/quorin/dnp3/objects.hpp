#pragma once

#include <optional>

#include "quorin/dnp3/apdu.hpp"

// The objects that carry the values of points.
namespace quorin::dnp3 {

// In the order in which class 0 reports them.
enum class PointType : std::uint8_t {
  kBinary,
  kDoubleBit,
  kCounter,
  kFrozenCounter,
  kAnalog,
  kBinaryOutput,
  kAnalogOutput,
  kOctetString,
  kTimeAndInterval,
};
inline constexpr std::size_t kPointTypes = 9;

namespace group {
inline constexpr std::uint8_t kTime = 50;
inline constexpr std::uint8_t kTimeBase = 51;
inline constexpr std::uint8_t kDelay = 52;
inline constexpr std::uint8_t kClass = 60;
inline constexpr std::uint8_t kIndications = 80;
}  // namespace group

namespace flag {
inline constexpr std::uint8_t kOnline = 0x01;
inline constexpr std::uint8_t kRestart = 0x02;
inline constexpr std::uint8_t kCommLost = 0x04;
inline constexpr std::uint8_t kRemoteForced = 0x08;
inline constexpr std::uint8_t kOverRange = 0x20;  // roll-over for counters
}  // namespace flag

// Milliseconds since the epoch; 48 bits on the wire.
using Timestamp = std::uint64_t;
inline constexpr std::size_t kTimestampSize = 6;

struct Measurement {
  double value = 0;                     // states are 0 to 3, counts fit 32 bits; an outstation's is never NaN
  std::uint8_t flags = flag::kRestart;  // without the state bits
  std::optional<Timestamp> time;

  bool operator==(const Measurement&) const = default;
};

enum class Encoding : std::uint8_t {
  kPackedBit,
  kPackedDoubleBit,
  kBitInFlags,
  kDoubleBitInFlags,
  kUint16,
  kUint32,
  kInt16,
  kInt32,
  kFloat,
  kDouble,
  kOneOctet,
  kTimeAndInterval,
};

enum class TimeField : std::uint8_t { kNone, kAbsolute, kRelative };

struct Variation {
  std::uint8_t group;
  std::uint8_t number;
  Encoding encoding;
  bool has_flags = true;
  TimeField time = TimeField::kNone;

  bool is_packed() const { return encoding == Encoding::kPackedBit || encoding == Encoding::kPackedDoubleBit; }
  std::size_t bits() const;
};

// The groups of a type, and the variations that an outstation uses unless told otherwise.
struct TypeInfo {
  PointType type;
  std::uint8_t static_group;
  std::uint8_t static_default;
  std::uint8_t event_group;  // 0 when the type has no events
  std::uint8_t event_default;
};

const TypeInfo& InfoOf(PointType type);

// Both give null for what carries no point's value.
const TypeInfo* FindGroup(std::uint8_t group);
const Variation* FindVariation(std::uint8_t group, std::uint8_t number);

// The size of any object that we can read or step over.
std::optional<std::size_t> ObjectBits(std::uint8_t group, std::uint8_t variation);

// The most that one object with a value takes: flags, a double and a time.
inline constexpr std::size_t kMaxObjectSize = 15;

// Not for packed variations. An analog that does not fit is saturated and flagged; a counter keeps its low bits.
// Writes the variation's bits() / 8 bytes, under one bound check for all of them.
void EncodeMeasurement(SpanWriter& out, const Variation& variation, const Measurement& measurement, Timestamp base = 0);
// The same into an object taken already, which has those bytes.
void EncodeMeasurement(ObjectWriter out, const Variation& variation, const Measurement& measurement,
                       Timestamp base = 0);
void WriteMeasurement(ByteWriter& out, const Variation& variation, const Measurement& measurement, Timestamp base = 0);

struct Reading {
  PointType type;
  std::uint16_t index;
  bool is_event;
  Measurement measurement;

  bool operator==(const Reading&) const = default;
};

// The numeric values of a response, in its order. Throws DecodeError.
std::vector<Reading> ReadMeasurements(const Apdu& response);

}  // namespace quorin::dnp3
