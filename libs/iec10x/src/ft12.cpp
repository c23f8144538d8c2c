#include "quorin/iec10x/ft12.hpp"

#include "quorin/bytes/checksum.hpp"
#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"

namespace quorin::iec10x::ft12 {

std::optional<std::size_t> FrameLength(ByteView bytes, std::size_t link_address_size) {
  ByteReader in(bytes);
  if (in.empty()) return std::nullopt;
  switch (in.U8()) {
    case kSingleAck:
    case kSingleNack:
      return 1;
    case kStartFixed:
      return 4 + link_address_size;
    case kStartVariable:
      if (in.remaining() < 2) return std::nullopt;
      if (in.Peek(0) != in.Peek(1)) throw DecodeError("Invalid length");
      return in.U8() + kVariableOverhead;
    default:
      throw DecodeError("Invalid start of frame");
  }
}

Bytes FixedFrame(ByteView body) {
  return ByteWriter().U8(kStartFixed).Append(body).U8(checksum::Sum8(body)).U8(kStop).Release();
}

Bytes VariableFrame(ByteView body) {
  if (body.size() > 0xFF) throw std::length_error("Frame is too long");
  const auto length = static_cast<std::uint8_t>(body.size());
  ByteWriter out;
  out.U8(kStartVariable).U8(length).U8(length).U8(kStartVariable);
  return out.Append(body).U8(checksum::Sum8(body)).U8(kStop).Release();
}

}  // namespace quorin::iec10x::ft12
