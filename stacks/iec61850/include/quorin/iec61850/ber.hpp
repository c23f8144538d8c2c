#pragma once

#include <initializer_list>
#include <optional>

#include "quorin/bytes/reader.hpp"

// The Basic Encoding Rules of ASN.1. A tag is given as its identifier octets: 0xA4 is [4], constructed.
namespace quorin::iec61850::ber {

inline constexpr std::uint8_t kInteger = 0x02;
inline constexpr std::uint8_t kObjectId = 0x06;
inline constexpr std::uint8_t kVisibleString = 0x1A;
inline constexpr std::uint8_t kExternal = 0x28;
inline constexpr std::uint8_t kSequence = 0x30;
inline constexpr std::uint8_t kSet = 0x31;

// No decoder follows elements that are nested deeper.
inline constexpr int kMaxDepth = 32;

struct Element {
  std::uint32_t tag = 0;
  ByteView content;
};

// Walks over elements that follow each other. Like everything here, it throws DecodeError.
class Reader {
 public:
  explicit Reader(ByteView bytes) : in_(bytes) {}

  bool empty() const { return in_.empty(); }
  Element Next();
  ByteView Expect(std::uint32_t tag);

 private:
  ByteReader in_;
};

inline Element First(ByteView bytes) { return Reader(bytes).Next(); }

// The content of the first of the elements that has the tag.
std::optional<ByteView> Find(ByteView elements, std::uint32_t tag);
ByteView Require(ByteView elements, std::uint32_t tag);

std::int64_t ToInteger(ByteView content);
std::uint32_t ToUnsigned32(ByteView content);
inline std::string ToText(ByteView content) { return std::string(AsText(content)); }

void Append(Bytes& out, ByteView bytes);
void AppendElement(Bytes& out, std::uint8_t tag, ByteView content);

// One element whose content is the parts, joined.
Bytes Encode(std::uint8_t tag, std::initializer_list<ByteView> parts);
Bytes IntegerContent(std::int64_t value);
inline Bytes Integer(std::uint8_t tag, std::int64_t value) { return Encode(tag, {IntegerContent(value)}); }
inline Bytes Text(std::uint8_t tag, std::string_view text) { return Encode(tag, {AsBytes(text)}); }

}  // namespace quorin::iec61850::ber
