#pragma once

#include <optional>

#include "quorin/bytes/bytes.hpp"

namespace quorin::iec61850 {

// The MMS data types, by their tags. A received value may have any other tag as well.
enum class Kind : std::uint8_t {
  kFailure = 0x80,  // stands in for a value that could not be accessed
  kBoolean = 0x83,
  kBitString = 0x84,
  kInteger = 0x85,
  kUnsigned = 0x86,
  kFloat = 0x87,
  kOctets = 0x89,
  kVisibleString = 0x8A,
  kBinaryTime = 0x8C,
  kMmsString = 0x90,
  kUtcTime = 0x91,
  kArray = 0xA1,
  kStructure = 0xA2,
};

enum class AccessError : std::uint8_t {
  kTemporarilyUnavailable = 2,
  kDenied = 3,
  kUndefined = 4,
  kWrongType = 7,
  kUnsupported = 9,
  kNonExistent = 10,
  kInvalidValue = 11,
};

// The outcome of writing one variable: nothing means success.
using WriteError = std::optional<AccessError>;

// The bits of a quality, as Value::Bits and Value::AsBits count them.
namespace quality {
inline constexpr std::size_t kSize = 13;
inline constexpr std::uint16_t kValidity = 3;  // a mask; 0 is good
inline constexpr std::uint16_t kInvalid = 2;
inline constexpr std::uint16_t kQuestionable = 3;
inline constexpr std::uint16_t kOverflow = 1 << 2;
inline constexpr std::uint16_t kOutOfRange = 1 << 3;
inline constexpr std::uint16_t kBadReference = 1 << 4;
inline constexpr std::uint16_t kOscillatory = 1 << 5;
inline constexpr std::uint16_t kFailure = 1 << 6;
inline constexpr std::uint16_t kOldData = 1 << 7;
inline constexpr std::uint16_t kInconsistent = 1 << 8;
inline constexpr std::uint16_t kInaccurate = 1 << 9;
inline constexpr std::uint16_t kSubstituted = 1 << 10;
inline constexpr std::uint16_t kTest = 1 << 11;
inline constexpr std::uint16_t kBlocked = 1 << 12;
}  // namespace quality

// An MMS value. A simple one is kept as the content octets of its encoding, so it goes out as it came in, and each
// As... gives nothing unless kind and content are right for it.
class Value {
 public:
  Value() = default;
  Value(Kind kind, ByteView content) : kind_(kind), content_(AsText(content)) {}
  Value(Kind kind, std::vector<Value> items) : kind_(kind), items_(std::move(items)) {}

  static Value Failure(AccessError error);
  static Value Boolean(bool value);
  static Value Integer(std::int64_t value);
  static Value Unsigned(std::uint32_t value);
  static Value Float32(float value);
  static Value Float64(double value);
  static Value Visible(std::string_view text) { return {Kind::kVisibleString, AsBytes(text)}; }
  static Value Octets(ByteView bytes) { return {Kind::kOctets, bytes}; }
  static Value UtcTime(std::uint64_t epoch_ms);
  static Value BinaryTime(std::uint64_t epoch_ms);
  static Value Structure(std::vector<Value> items) { return {Kind::kStructure, std::move(items)}; }
  static Value BitString(const std::vector<bool>& bits);
  // The mask's bit 0 is the first bit of the string.
  static Value Bits(std::size_t size, std::uint32_t mask);
  // A double-point position or a step command, 0 to 3.
  static Value CodedEnum(unsigned code);

  Kind kind() const { return kind_; }
  const std::string& content() const { return content_; }
  const std::vector<Value>& items() const { return items_; }

  std::optional<bool> AsBoolean() const;
  std::optional<std::int64_t> AsInteger() const;  // signed or unsigned
  std::optional<double> AsFloat() const;
  std::optional<std::uint64_t> AsEpochMs() const;  // UTC time or binary time
  std::optional<std::vector<bool>> AsBitString() const;
  // The length of a bit string: what AsBitString's size would be. Its first octet of content counts the unused bits.
  std::optional<std::size_t> BitStringSize() const;
  std::optional<std::uint32_t> AsBits() const;  // the first 32
  std::optional<unsigned> AsCodedEnum() const;

  void AppendTo(Bytes& out) const;
  std::string ToString() const;  // for logs

  bool operator==(const Value&) const = default;

 private:
  // Of a bit string whose size is known to be more than the index.
  bool Bit(std::size_t index) const {
    return (static_cast<std::uint8_t>(content_[1 + index / 8]) & 0x80 >> index % 8) != 0;
  }

  Kind kind_ = Kind::kFailure;
  std::string content_;
  std::vector<Value> items_;
};

// Values that follow each other. Decoding throws DecodeError.
Bytes EncodeValues(const std::vector<Value>& values);
std::vector<Value> DecodeValues(ByteView bytes);

}  // namespace quorin::iec61850
