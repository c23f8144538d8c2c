#include "quorin/iec61850/ber.hpp"

#include <limits>

#include "quorin/bytes/writer.hpp"

namespace quorin::iec61850::ber {
namespace {

constexpr std::uint8_t kConstructed = 0x20;
constexpr std::uint8_t kLongTag = 0x1F;
constexpr std::uint8_t kMore = 0x80;
constexpr std::uint8_t kIndefinite = 0x80;

std::uint32_t ReadTag(ByteReader& in) {
  std::uint32_t tag = in.U8();
  if ((tag & kLongTag) != kLongTag) return tag;
  do {
    if (tag > 0xFFFFFF) throw DecodeError("BER tag is too long");
    tag = tag << 8 | in.U8();
  } while (tag & kMore);
  return tag;
}

Element ReadElement(ByteReader& in, int depth);

// The only way to find the end of such an element is to walk over its children.
ByteView ReadIndefiniteContent(ByteReader& in, int depth) {
  if (depth >= kMaxDepth) throw DecodeError("BER elements are nested too deeply");
  ByteReader scan = in;
  while (scan.Peek() != 0 || scan.Peek(1) != 0) ReadElement(scan, depth + 1);
  const ByteView content = in.Take(scan.position() - in.position());
  in.Skip(2);
  return content;
}

Element ReadElement(ByteReader& in, int depth) {
  const bool constructed = in.Peek() & kConstructed;
  const std::uint32_t tag = ReadTag(in);
  const std::uint8_t length = in.U8();
  if (length < kIndefinite) return {tag, in.Take(length)};
  if (length == kIndefinite && constructed) return {tag, ReadIndefiniteContent(in, depth)};
  const std::size_t octets = length - kIndefinite;
  if (octets == 0 || octets > 4) throw DecodeError("Invalid BER length");
  return {tag, in.Take(static_cast<std::size_t>(in.UintBe(octets)))};
}

void AppendHeader(Bytes& out, std::uint8_t tag, std::size_t length) {
  out.push_back(tag);
  int octets = 1;
  if (length >= kIndefinite) {
    while (octets < 4 && length >> (8 * octets) != 0) ++octets;
    out.push_back(static_cast<std::uint8_t>(kIndefinite + octets));
  }
  while (octets-- > 0) out.push_back(static_cast<std::uint8_t>(length >> (8 * octets)));
}

}  // namespace

Element Reader::Next() { return ReadElement(in_, 0); }

ByteView Reader::Expect(std::uint32_t tag) {
  const Element element = Next();
  if (element.tag != tag) throw DecodeError("Unexpected BER tag");
  return element.content;
}

std::optional<ByteView> Find(ByteView elements, std::uint32_t tag) {
  for (Reader in(elements); !in.empty();) {
    if (const Element element = in.Next(); element.tag == tag) return element.content;
  }
  return std::nullopt;
}

ByteView Require(ByteView elements, std::uint32_t tag) {
  if (const auto content = Find(elements, tag)) return *content;
  throw DecodeError("A mandatory BER element is missing");
}

std::int64_t ToInteger(ByteView content) {
  if (content.empty()) throw DecodeError("Empty BER integer");
  return ByteReader(content).IntBe(content.size());
}

std::uint32_t ToUnsigned32(ByteView content) {
  const std::int64_t value = ToInteger(content);
  if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) throw DecodeError("BER integer is out of range");
  return static_cast<std::uint32_t>(value);
}

void Append(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

void AppendElement(Bytes& out, std::uint8_t tag, ByteView content) {
  AppendHeader(out, tag, content.size());
  Append(out, content);
}

Bytes Encode(std::uint8_t tag, std::initializer_list<ByteView> parts) {
  std::size_t length = 0;
  for (const ByteView part : parts) length += part.size();
  Bytes out;
  out.reserve(length + 6);
  AppendHeader(out, tag, length);
  for (const ByteView part : parts) Append(out, part);
  return out;
}

Bytes IntegerContent(std::int64_t value) {
  std::size_t size = 1;
  while (size < 8 && value >> (8 * size - 1) != value >> 63) ++size;
  return ByteWriter().UintBe(static_cast<std::uint64_t>(value), size).Release();
}

}  // namespace quorin::iec61850::ber
