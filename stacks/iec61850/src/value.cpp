/*
 * Converts between plain C++ values and MMS data, which a Value holds as a kind with its encoded
 * content, or with items for arrays and structures. Decoding checks the nesting and the size of
 * tags but not the content of simple values, so malformed content shows later, when an As method
 * returns nothing. Since the octets are kept as received, AppendTo writes them back unchanged.
 */
#include "quorin/iec61850/value.hpp"

#include <algorithm>

#include "quorin/bytes/writer.hpp"
#include "quorin/iec61850/ber.hpp"

namespace quorin::iec61850 {
namespace {

constexpr std::uint8_t kSingleExponent = 8;
constexpr std::uint8_t kDoubleExponent = 11;
constexpr std::uint8_t kMillisecondAccuracy = 10;  // significant bits of the fraction
constexpr std::uint64_t kLastUtcMs = 0xFFFFFFFFull * 1000;
constexpr std::uint64_t kDayMs = 86'400'000;
// 5113 days lie between the starts of 1970 and 1984: 14 * 365 plus the leap days of 1972, 1976 and
// 1980.
constexpr std::uint64_t k1984Ms = 5113 * kDayMs;

bool IsComposite(Kind kind) { return kind == Kind::kArray || kind == Kind::kStructure; }

std::vector<Value> Decode(ByteView bytes, int depth) {
  // Nested data makes this function call itself, so the limit bounds the stack that one message
  // can use up.
  if (depth >= ber::kMaxDepth) throw DecodeError("Data is nested too deeply");
  // Counted first, so that the values are made in place once rather than moved each time the vector grows.
  std::size_t count = 0;
  for (ber::Reader in(bytes); !in.empty(); in.Next()) ++count;
  std::vector<Value> values;
  values.reserve(count);
  for (ber::Reader in(bytes); !in.empty();) {
    const ber::Element element = in.Next();
    // A kind is written back as one octet, so a longer tag could not be kept.
    if (element.tag > 0xFF) throw DecodeError("Unknown data type");
    const auto kind = static_cast<Kind>(element.tag);
    if (IsComposite(kind)) {
      values.emplace_back(kind, Decode(element.content, depth + 1));
    } else {
      values.emplace_back(kind, element.content);
    }
  }
  return values;
}

}  // namespace

Value Value::Failure(AccessError error) { return {Kind::kFailure, Bytes{static_cast<std::uint8_t>(error)}}; }

Value Value::Boolean(bool value) { return {Kind::kBoolean, Bytes{static_cast<std::uint8_t>(value)}}; }

Value Value::Integer(std::int64_t value) { return {Kind::kInteger, ber::IntegerContent(value)}; }

Value Value::Unsigned(std::uint32_t value) { return {Kind::kUnsigned, ber::IntegerContent(value)}; }

Value Value::Float32(float value) { return {Kind::kFloat, ByteWriter().U8(kSingleExponent).F32Be(value).bytes()}; }

Value Value::Float64(double value) { return {Kind::kFloat, ByteWriter().U8(kDoubleExponent).F64Be(value).bytes()}; }

Value Value::UtcTime(std::uint64_t epoch_ms) {
  epoch_ms = std::min(epoch_ms, kLastUtcMs);
  // Rounded up, so that a reader that cuts off and one that rounds both get the millisecond back.
  const std::uint64_t fraction = ((epoch_ms % 1000 << 24) + 999) / 1000;
  // 1 ms gives 16778 of 2^24 parts; rounded down to 16777, it would read back as 0 when cut off.
  return {Kind::kUtcTime, ByteWriter().UintBe(epoch_ms / 1000, 4).UintBe(fraction, 3).U8(kMillisecondAccuracy).bytes()};
}

Value Value::BinaryTime(std::uint64_t epoch_ms) {
  // Times before 1984 become its first instant, as the subtraction would otherwise wrap.
  const std::uint64_t ms = std::max(epoch_ms, k1984Ms) - k1984Ms;
  return {Kind::kBinaryTime, ByteWriter().UintBe(ms % kDayMs, 4).UintBe(ms / kDayMs, 2).bytes()};
}

Value Value::BitString(const std::vector<bool>& bits) {
  Bytes content(1 + (bits.size() + 7) / 8);
  // The first octet counts the unused bits at the end: 10 bits take 2 octets and leave 6. The
  // outer remainder turns 8 into 0 when the last octet is full.
  content[0] = static_cast<std::uint8_t>((8 - bits.size() % 8) % 8);
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (bits[i]) content[1 + i / 8] |= 0x80 >> i % 8;
  }
  return {Kind::kBitString, content};
}

Value Value::Bits(std::size_t size, std::uint32_t mask) {
  std::vector<bool> bits(size);
  // Bit 0 of the mask becomes the first bit of the string, the top one of its octet. Bits from 32
  // on stay clear, as shifting the mask that far is undefined.
  for (std::size_t i = 0; i < size && i < 32; ++i) bits[i] = mask >> i & 1;
  return BitString(bits);
}

Value Value::CodedEnum(unsigned code) { return BitString({(code & 2) != 0, (code & 1) != 0}); }

std::optional<bool> Value::AsBoolean() const {
  if (kind_ != Kind::kBoolean || content_.size() != 1) return std::nullopt;
  return content_[0] != 0;
}

std::optional<std::int64_t> Value::AsInteger() const {
  if ((kind_ != Kind::kInteger && kind_ != Kind::kUnsigned) || content_.empty() || content_.size() > 8) {
    return std::nullopt;
  }
  ByteReader in(AsBytes(content_));
  if (kind_ == Kind::kInteger) return in.IntBe(content_.size());
  // Some devices leave out the zero octet that should precede a set top bit.
  const auto value = static_cast<std::int64_t>(in.UintBe(content_.size()));
  // A single octet 0xC8 reads as 200, not -56. Eight octets with the top bit set exceed the signed
  // result and give nothing.
  return value < 0 ? std::nullopt : std::optional(value);
}

std::optional<double> Value::AsFloat() const {
  if (kind_ != Kind::kFloat || content_.empty()) return std::nullopt;
  ByteReader in(AsBytes(content_));
  const std::uint8_t exponent = in.U8();
  // The exponent width and the length must agree; no other format is read.
  if (exponent == kSingleExponent && in.remaining() == 4) return in.F32Be();
  if (exponent == kDoubleExponent && in.remaining() == 8) return in.F64Be();
  return std::nullopt;
}

std::optional<std::uint64_t> Value::AsEpochMs() const {
  ByteReader in(AsBytes(content_));
  if (kind_ == Kind::kUtcTime && in.remaining() == 8) {
    const std::uint64_t seconds = in.U32Be();
    // Adding half of 2^24 rounds to the nearest millisecond. A fraction close to the next second
    // may give 1000, which carries over correctly because it is added to the seconds. The eighth
    // octet is not read.
    return seconds * 1000 + ((in.UintBe(3) * 1000 + (1 << 23)) >> 24);
  }
  if (kind_ == Kind::kBinaryTime && in.remaining() == 6) {
    const std::uint64_t ms = in.U32Be();
    return k1984Ms + in.U16Be() * kDayMs + ms;
  }
  return std::nullopt;
}

std::optional<std::size_t> Value::BitStringSize() const {
  if (kind_ != Kind::kBitString || content_.empty()) return std::nullopt;
  const auto unused = static_cast<std::uint8_t>(content_[0]);
  const std::size_t octets = content_.size() - 1;
  // The second test catches unused bits with no octets to take them from, such as a count of 3
  // alone, where the subtraction would wrap.
  if (unused > 7 || unused > octets * 8) return std::nullopt;
  return octets * 8 - unused;
}

std::optional<std::vector<bool>> Value::AsBitString() const {
  const auto size = BitStringSize();
  if (!size) return std::nullopt;
  std::vector<bool> bits(*size);
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = Bit(i);
  return bits;
}

std::optional<std::uint32_t> Value::AsBits() const {
  const auto size = BitStringSize();
  if (!size) return std::nullopt;
  std::uint32_t mask = 0;
  // The reverse of Bits: the first bit of the string is bit 0 of the mask, and those from 32 on
  // are dropped.
  for (std::size_t i = 0; i < *size && i < 32; ++i) mask |= std::uint32_t{Bit(i)} << i;
  return mask;
}

std::optional<unsigned> Value::AsCodedEnum() const {
  const auto bits = AsBitString();
  if (!bits || bits->size() != 2) return std::nullopt;
  return (*bits)[0] * 2u + (*bits)[1];
}

void Value::AppendTo(Bytes& out) const {
  const auto tag = static_cast<std::uint8_t>(kind_);
  if (IsComposite(kind_)) return ber::AppendElement(out, tag, EncodeValues(items_));
  ber::AppendElement(out, tag, AsBytes(content_));
}

std::string Value::ToString() const {
  std::string text;
  if (IsComposite(kind_)) {
    for (const Value& item : items_) text += (text.empty() ? "" : ",") + item.ToString();
    return "{" + text + "}";
  }
  // Each conversion refuses other kinds, so at most one of these applies; malformed content of
  // these kinds ends as hexadecimal.
  if (const auto flag = AsBoolean()) return *flag ? "true" : "false";
  if (const auto number = AsInteger()) return std::to_string(*number);
  if (const auto number = AsFloat()) return std::to_string(*number);
  if (const auto time = AsEpochMs()) return std::to_string(*time) + "ms";
  if (const auto bits = AsBitString()) {
    for (const bool bit : *bits) text += bit ? '1' : '0';
    return text;
  }
  if (kind_ == Kind::kVisibleString || kind_ == Kind::kMmsString) return content_;
  return (kind_ == Kind::kFailure ? "error " : "") + ToHex(AsBytes(content_));
}

Bytes EncodeValues(const std::vector<Value>& values) {
  Bytes out;
  for (const Value& value : values) value.AppendTo(out);
  return out;
}

std::vector<Value> DecodeValues(ByteView bytes) { return Decode(bytes, 0); }

}  // namespace quorin::iec61850
