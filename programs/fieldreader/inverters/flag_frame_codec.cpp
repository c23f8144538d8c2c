#include "inverters/flag_frame_codec.hpp"

#include "quorin/bytes/checksum.hpp"
#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"

namespace quorin::flag_frame {
namespace {

constexpr std::uint8_t kEscape = 0x7D;
constexpr std::uint8_t kEscapedBit = 0x20;

bool NeedsEscape(std::uint8_t byte) { return byte == kFlag || byte == kEscape; }

}  // namespace

Bytes Wrap(ByteView content) {
  ByteWriter body;
  body.U8(0xFF).U8(0x03).Append(content);
  body.U16Le(checksum::Crc16X25(body.bytes()));

  ByteWriter wire;
  wire.U8(kFlag);
  for (const std::uint8_t byte : body.bytes())
    NeedsEscape(byte) ? wire.U8(kEscape).U8(byte ^ kEscapedBit) : wire.U8(byte);
  return wire.U8(kFlag).Release();
}

Bytes DestuffBytes(ByteView wire, Escapes escapes) {
  Bytes frame;
  for (ByteReader in(wire); !in.empty();) {
    const std::uint8_t byte = in.U8();
    const bool escaped = byte == kEscape && !frame.empty() && in.remaining() > 1 &&
                         (escapes == Escapes::kAnyByte || NeedsEscape(in.Peek() ^ kEscapedBit));
    frame.push_back(escaped ? in.U8() ^ kEscapedBit : byte);
  }
  return frame;
}

Fcs ReadFcs(ByteView frame) {
  ByteReader in(frame);
  in.Skip(1);
  const ByteView covered = in.Take(in.remaining() - kTailSize);
  return {in.U16Le(), checksum::Crc16X25(covered)};
}

}  // namespace quorin::flag_frame
