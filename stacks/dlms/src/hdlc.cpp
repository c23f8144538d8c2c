/*
 * Builds HDLC frames and finds them in a stream of received bytes. TakeFrame tries ReadFrame
 * behind each flag and goes by the exception: too few bytes mean waiting for more, any other
 * decoding error means moving on to the next flag. Encode writes the same layout that ReadFrame
 * takes apart, with one check sequence behind the header and another behind the information, if
 * there is any.
 */
#include "quorin/dlms/hdlc.hpp"

#include <algorithm>

#include "quorin/bytes/checksum.hpp"
#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"

namespace quorin::dlms::hdlc {
namespace {

constexpr std::uint16_t kType3 = 0xA000;
constexpr std::uint16_t kSegmented = 0x0800;
constexpr std::size_t kDefaultInformation = 128;
// With two four-byte addresses this makes a frame length of 13 + 2030 + 2 = 2045, which still fits
// the 11 length bits.
constexpr std::size_t kLargestInformation = 2030;

void WriteAddress(ByteWriter& out, Address address) {
  // Seven bits go into each byte, highest first, and the low bit marks the last byte. The value
  // 0x91 in two bytes becomes 02 23.
  for (unsigned i = address.size; i-- > 0;) out.UintBe((address.value >> (7 * i)) << 1 | (i == 0), 1);
}

Address ReadAddress(ByteReader& in) {
  for (Address address; address.size <= 4; ++address.size) {
    const std::uint8_t byte = in.U8();
    address.value = address.value << 7 | byte >> 1;
    if (byte & 1) return address;
  }
  throw DecodeError("Address is too long");
}

void ReadCheck(ByteReader& in, ByteView frame) {
  // Covers all bytes from behind the flag up to the reader, so this must be called exactly where
  // the check sequence starts.
  const std::uint16_t expected = checksum::Crc16X25(frame.first(in.position()));
  if (in.U16Le() != expected) throw DecodeError("Wrong check sequence");
}

// Starts behind the opening flag and stops before the closing one. The header check comes first, so that noise which
// looks like the start of a long frame is not waited for.
Frame ReadFrame(ByteReader& in, ByteView bytes) {
  const std::uint16_t format = in.U16Be();
  if ((format & 0xF000) != kType3) throw DecodeError("Not a frame");
  // Braces fix the evaluation from left to right. With parentheses the two addresses could be read
  // in either order.
  Frame frame{ReadAddress(in), ReadAddress(in), in.U8(), (format & kSegmented) != 0};
  ReadCheck(in, bytes);
  if (const std::size_t length = format & 0x7FF; length != in.position()) {
    // Also keeps the subtraction below from wrapping.
    if (length < in.position() + 2) throw DecodeError("Frame is too short");
    frame.information = ToBytes(in.Take(length - in.position() - 2));
    ReadCheck(in, bytes);
  }
  if (in.Peek() != kFlag) throw DecodeError("No closing flag");
  return frame;
}

}  // namespace

bool Address::Covers(Address other) const {
  if (value == other.value) return true;
  if (size == 1) return value == 0x7F;
  // A longer address has an upper and a lower half, of 7 bits each in two bytes and 14 each in
  // four. A half of ours with all bits set matches anything: 0xFF in two bytes is 1 and 0x7F, and
  // so covers 0x91, which is 1 and 0x11.
  const auto half_bits = [](Address address) { return address.size == 2 ? 7 : 14; };
  const std::uint32_t all = (1u << half_bits(*this)) - 1;
  const auto matches = [all](std::uint32_t ours, std::uint32_t theirs) { return ours == theirs || ours == all; };
  return other.size != 1 && matches(value >> half_bits(*this), other.value >> half_bits(other)) &&
         matches(value & all, other.value & ((1u << half_bits(other)) - 1));
}

Bytes Encode(const Frame& frame) {
  const std::size_t header = 2 + frame.destination.size + frame.source.size + 1 + 2;
  const std::size_t length = header + (frame.information.empty() ? 0 : frame.information.size() + 2);
  ByteWriter out;
  out.UintBe(kType3 | (frame.segmented ? kSegmented : 0) | length, 2);
  WriteAddress(out, frame.destination);
  WriteAddress(out, frame.source);
  out.U8(frame.control);
  out.U16Le(checksum::Crc16X25(out.bytes()));
  if (!frame.information.empty()) {
    out.Append(frame.information);
    out.U16Le(checksum::Crc16X25(out.bytes()));
  }
  return ByteWriter().U8(kFlag).Append(out.bytes()).U8(kFlag).Release();
}

std::optional<Frame> TakeFrame(Bytes& buffer) {
  auto flag = buffer.begin();
  for (; (flag = std::find(flag, buffer.end(), kFlag)) != buffer.end(); ++flag) {
    const ByteView bytes(flag + 1, buffer.end());
    try {
      ByteReader in(bytes);
      Frame frame = ReadFrame(in, bytes);
      // The closing flag stays: it may open the next frame as well.
      buffer.erase(buffer.begin(), flag + 1 + static_cast<std::ptrdiff_t>(in.position()));
      return frame;
    } catch (const ShortBuffer&) {
      // The frame may still be growing, so the bytes from this flag on are kept for the next call.
      break;
    } catch (const DecodeError&) {
    }
  }
  buffer.erase(buffer.begin(), flag);
  return std::nullopt;
}

std::size_t ReceiveLimitOf(ByteView ua_information) {
  constexpr std::uint8_t kMaxInformationReceive = 6;
  if (ua_information.empty()) return kDefaultInformation;
  ByteReader in(ua_information);
  in.Skip(3);  // format, group and a group length that meters get wrong
  while (!in.empty()) {
    const std::uint8_t id = in.U8();
    const std::uint64_t value = in.UintBe(in.U8());
    if (id != kMaxInformationReceive) continue;
    // A limit of 0 would keep Link::Send from ever getting past the first byte.
    if (value == 0) throw DecodeError("The meter accepts no data");
    return static_cast<std::size_t>(std::min<std::uint64_t>(value, kLargestInformation));
  }
  return kDefaultInformation;
}

}  // namespace quorin::dlms::hdlc
