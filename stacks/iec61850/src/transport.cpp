/*
 * Cuts a byte stream into TPKT packets and their transport units, and builds the same for sending.
 * Feed adds received bytes, and Next is called until it returns nothing; a packet that is not yet
 * complete waits for the next Feed. Data units are joined in segments_ until one carries the
 * last-segment flag. The connect exchange settles the unit size by which Data splits outgoing
 * messages, so it comes first.
 */
#include "quorin/iec61850/transport.hpp"

#include <algorithm>

#include "quorin/bytes/writer.hpp"

namespace quorin::iec61850 {
namespace {

constexpr std::uint8_t kTpktVersion = 3;
constexpr std::size_t kTpktHeader = 4;
constexpr std::size_t kDataHeader = 3;

constexpr std::uint8_t kCodeConnectRequest = 0xE0;
constexpr std::uint8_t kCodeConnectConfirm = 0xD0;
constexpr std::uint8_t kCodeDisconnect = 0x80;
constexpr std::uint8_t kCodeData = 0xF0;
constexpr std::uint8_t kLastSegment = 0x80;

constexpr std::uint8_t kUnitSize = 0xC0;
constexpr std::uint8_t kCallingSelector = 0xC1;
constexpr std::uint8_t kCalledSelector = 0xC2;

constexpr std::uint8_t kDefaultSizeExponent = 7;  // also the smallest
constexpr std::size_t kMaxSelector = 32;
constexpr std::uint16_t kOwnReference = 1;

void WriteTpktHeader(ByteWriter& out, std::size_t unit_size) {
  out.U8(kTpktVersion).U8(0).U16Be(static_cast<std::uint16_t>(kTpktHeader + unit_size));
}

}  // namespace

void Transport::Feed(ByteView bytes) {
  // Bytes already read are removed here in one go, rather than moving the rest after each message.
  input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(std::exchange(consumed_, 0)));
  input_.insert(input_.end(), bytes.begin(), bytes.end());
}

std::optional<Transport::Message> Transport::Next() {
  while (input_.size() - consumed_ >= kTpktHeader) {
    ByteReader in(ByteView(input_).subspan(consumed_));
    if (in.U8() != kTpktVersion) throw DecodeError("Invalid TPKT version");
    in.Skip(1);
    const std::size_t length = in.U16Be();
    // The length counts the TPKT header too, so the smallest packet has 4 + 3 = 7 octets.
    if (length < kTpktHeader + kDataHeader) throw DecodeError("Invalid TPKT length");
    if (in.remaining() < length - kTpktHeader) break;
    consumed_ += length;
    // A segment that is not the last gives no message, and the loop goes on to the next packet.
    if (auto message = ReadUnit(in.Sub(length - kTpktHeader))) return message;
  }
  return std::nullopt;
}

std::optional<Transport::Message> Transport::ReadUnit(ByteReader unit) {
  ByteReader header = unit.Sub(unit.U8());
  switch (header.U8() & 0xF0) {
    case kCodeConnectRequest:
      ReadConnectHeader(header);
      return Message{Kind::kConnectRequest};
    case kCodeConnectConfirm:
      ReadConnectHeader(header);
      return Message{Kind::kConnectConfirm};
    case kCodeDisconnect:
      return Message{Kind::kDisconnect};
    case kCodeData: {
      const ByteView data = unit.Rest();
      // The limit holds for the joined message, so that many small segments cannot grow it without
      // end.
      if (segments_.size() + data.size() > kMaxMessage) throw DecodeError("Message is too long");
      segments_.insert(segments_.end(), data.begin(), data.end());
      if (!(header.U8() & kLastSegment)) return std::nullopt;
      return Message{Kind::kData, std::exchange(segments_, {})};
    }
    default:
      throw DecodeError("Unexpected transport unit");
  }
}

void Transport::ReadConnectHeader(ByteReader header) {
  header.Skip(2);
  peer_reference_ = header.U16Be();
  header.Skip(1);  // the class; the answer is always class 0
  // A peer that names no size gets the smallest, 2^7 = 128 octets.
  std::uint8_t exponent = kDefaultSizeExponent;
  while (!header.empty()) {
    const std::uint8_t code = header.U8();
    ByteReader value = header.Sub(header.U8());
    if (code == kUnitSize) exponent = value.U8();
    if (code != kCallingSelector && code != kCalledSelector) continue;
    if (value.remaining() > kMaxSelector) throw DecodeError("Transport selector is too long");
    (code == kCallingSelector ? calling_selector_ : called_selector_) = ToBytes(value.Rest());
  }
  if (exponent < kDefaultSizeExponent) throw DecodeError("Invalid transport unit size");
  // The smaller of both sides' sizes wins: 13 here and 10 from the peer give 10, so units of 1024
  // octets.
  size_exponent_ = std::min(size_exponent_, exponent);
}

Bytes Transport::ConnectRequest() const { return ConnectUnit(kCodeConnectRequest); }

Bytes Transport::ConnectConfirm() const { return ConnectUnit(kCodeConnectConfirm); }

Bytes Transport::ConnectUnit(std::uint8_t code) const {
  ByteWriter header;
  header.U8(code).U16Be(peer_reference_).U16Be(kOwnReference).U8(0);
  header.U8(kUnitSize).U8(1).U8(size_exponent_);
  header.U8(kCalledSelector).U8(static_cast<std::uint8_t>(called_selector_.size())).Append(called_selector_);
  header.U8(kCallingSelector).U8(static_cast<std::uint8_t>(calling_selector_.size())).Append(calling_selector_);

  ByteWriter out;
  // The 1 is the octet that holds the header's length, which does not count itself.
  WriteTpktHeader(out, 1 + header.size());
  return out.U8(static_cast<std::uint8_t>(header.size())).Append(header.bytes()).Release();
}

Bytes Transport::Data(ByteView message) const {
  // With exponent 7 a unit has room for 128 - 3 = 125 octets, so 300 octets leave as 125, 125 and
  // 50, with the flag on the last alone. An empty message yields no bytes.
  const std::size_t room = (std::size_t{1} << size_exponent_) - kDataHeader;
  ByteWriter out;
  for (ByteReader in(message); !in.empty();) {
    const ByteView segment = in.Take(std::min(room, in.remaining()));
    WriteTpktHeader(out, kDataHeader + segment.size());
    out.U8(kDataHeader - 1).U8(kCodeData).U8(in.empty() ? kLastSegment : 0).Append(segment);
  }
  return out.Release();
}

}  // namespace quorin::iec61850
