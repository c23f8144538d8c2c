/*
 * Packs and parses the frames on the wire, and builds the frame that selects meters by secondary
 * address. Both directions share one layout: a start byte, the body, the sum of the body and a
 * stop byte, with the length sent twice in front of a long body. Parse suits a buffer that grows:
 * while it returns a number, the caller reads that many bytes more and passes the whole buffer
 * again.
 */
#include "quorin/mbus/frame.hpp"

#include <algorithm>

#include "quorin/bytes/checksum.hpp"
#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"
#include "quorin/mbus/records.hpp"

namespace quorin::mbus {
namespace {

constexpr std::uint8_t kAck = 0xE5;
constexpr std::uint8_t kShortStart = 0x10;
constexpr std::uint8_t kLongStart = 0x68;
constexpr std::uint8_t kStop = 0x16;
constexpr std::uint8_t kSelection = 0x52;
constexpr std::size_t kLongHeader = 4;
constexpr std::size_t kTrailer = 2;

bool IsKnownControl(const Frame& frame) {
  constexpr std::uint8_t kReqUd1 = 0x5A, kRspUd = 0x08, kAcdAndDfc = 0x30;
  const int request = frame.control & ~kFcb;
  // The frame count bit changes between requests and is masked out, so 0x5B and 0x7B are both
  // known. SND_NKE is compared whole, which refuses 0x60.
  if (frame.type == Frame::Type::kShort) return frame.control == kSndNke || request == kReqUd1 || request == kReqUd2;
  return request == kSndUd || (frame.control & ~kAcdAndDfc) == kRspUd;
}

// The id is written with its most significant digits first, and sent the other way round.
Bytes WithIdReversed(Bytes address) {
  std::reverse(address.begin(), address.begin() + 4);
  return address;
}

}  // namespace

Bytes Pack(const Frame& frame) {
  if (frame.type == Frame::Type::kAck) return {kAck};
  ByteWriter body, out;
  body.U8(frame.control).U8(frame.address);
  if (frame.type == Frame::Type::kShort) {
    out.U8(kShortStart);
  } else {
    body.U8(frame.control_information).Append(frame.data);
    // The length also counts the control, address and control information bytes, which leaves 252
    // of the 255 for data.
    if (body.size() > 255) throw std::length_error("Too much data for one frame");
    out.U8(kLongStart).UintLe(body.size(), 1).UintLe(body.size(), 1).U8(kLongStart);
  }
  return out.Append(body.bytes()).U8(checksum::Sum8(body.bytes())).U8(kStop).Release();
}

std::size_t Parse(ByteView bytes, Frame& frame) {
  ByteReader in(bytes);
  const std::uint8_t start = in.U8();
  if (start == kAck) {
    frame = {};
    return 0;
  }

  std::size_t length = 2;
  if (start == kLongStart) {
    // The length is only known after four bytes. From one byte the answer is 3; if the header then
    // gives a length of 8, the next answer is 10, for the body and the trailer.
    if (bytes.size() < kLongHeader) return kLongHeader - bytes.size();
    length = in.U8();
    // A long body has at least the three bytes that are read by index below.
    if (length < 3 || in.U8() != length || in.U8() != kLongStart) throw DecodeError("Invalid frame length");
  } else if (start != kShortStart) {
    throw DecodeError("Invalid frame start");
  }
  if (in.remaining() < length + kTrailer) return length + kTrailer - in.remaining();

  const ByteView body = in.Take(length);
  if (in.U8() != checksum::Sum8(body)) throw DecodeError("Invalid checksum");
  if (in.U8() != kStop || !in.empty()) throw DecodeError("Invalid frame end");
  Frame parsed{Frame::Type::kShort, body[0], body[1]};
  if (start == kLongStart) parsed = {Frame::Type::kLong, body[0], body[1], body[2], ToBytes(body.subspan(3))};
  if (!IsKnownControl(parsed)) throw DecodeError("Unknown control code");
  // Assigned last, so a frame that is refused leaves the caller's one untouched.
  frame = std::move(parsed);
  return 0;
}

std::optional<Frame> SelectionFrame(std::string_view mask) {
  const bool digits = std::all_of(mask.begin(), mask.end(), [](char c) { return HexDigit(c) >= 0; });
  if (mask.size() != kSecondaryAddressSize || !digits) return std::nullopt;
  // The mask 12345678FFFFFFFF is sent as 78 56 34 12 FF FF FF FF: only the id is turned round.
  return Frame{Frame::Type::kLong, kSndUd | kFcb, kSelectedAddress, kSelection, WithIdReversed(FromHex(mask))};
}

// Undoes the order of SelectionFrame, so the result can serve as a mask to select this meter.
std::string SecondaryAddressOf(const Frame& frame) {
  if (frame.control_information != kVariableData) throw DecodeError("Not a variable data answer");
  return ToHex(WithIdReversed(ToBytes(ByteReader(frame.data).Take(kSecondaryAddressSize / 2))));
}

}  // namespace quorin::mbus
