/*
 * Wraps and unwraps the payload of the layer above in session units. A unit is a code, a length
 * and parameters of the same form; data units differ, as their payload follows the headers without
 * a length and runs to the end of the message. Decode copies nothing: the views in a Unit point
 * into its input, which must outlive them.
 */
#include "session.hpp"

#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"

namespace quorin::iec61850::session {
namespace {

constexpr std::uint8_t kCallingSelector = 0x33;
constexpr std::uint8_t kCalledSelector = 0x34;
constexpr std::uint8_t kUserData = 0xC1;
constexpr std::uint8_t kExtendedUserData = 0xC2;
constexpr std::uint8_t kLongLength = 0xFF;
constexpr std::size_t kMaxPlainConnectData = 512;
constexpr std::size_t kMaxSelector = 16;

constexpr std::uint8_t kSelector[] = {0x00, 0x01};
constexpr std::uint8_t kVersion2Duplex[] = {0x05, 0x06, 0x13, 0x01, 0x00, 0x16, 0x01, 0x02, 0x14, 0x02, 0x00, 0x02};
// An empty GIVE TOKENS and the header of a DATA TRANSFER.
constexpr std::uint8_t kDataHeader[] = {0x01, 0x00, 0x01, 0x00};

// Lengths up to 254 take one octet; larger ones take 0xFF and two octets, so 300 is FF 01 2C.
ByteView ReadCounted(ByteReader& in) {
  const std::uint8_t length = in.U8();
  return in.Take(length == kLongLength ? in.U16Be() : length);
}

// Units and their parameters have the same form.
Bytes Item(std::uint8_t code, ByteView content) {
  ByteWriter out;
  out.U8(code);
  // 255 already needs the long form, as a single 0xFF marks it. The two octets limit the content
  // to 65535.
  if (content.size() < kLongLength) {
    out.U8(static_cast<std::uint8_t>(content.size()));
  } else {
    out.U8(kLongLength).U16Be(static_cast<std::uint16_t>(content.size()));
  }
  return out.Append(content).Release();
}

Bytes Item(Kind kind, ByteView parameters) { return Item(static_cast<std::uint8_t>(kind), parameters); }

}  // namespace

Unit Decode(ByteView bytes) {
  ByteReader in(bytes);
  Unit unit{static_cast<Kind>(in.U8())};
  ByteReader parameters(ReadCounted(in));
  if (unit.kind == Kind::kData) {
    // A data unit has two headers in a row, both with code 0x01, and the payload follows the
    // second.
    if (static_cast<Kind>(in.U8()) != Kind::kData) throw DecodeError("Unexpected session unit");
    ReadCounted(in);
    unit.user_data = in.Rest();
    return unit;
  }
  while (!parameters.empty()) {
    const std::uint8_t code = parameters.U8();
    const ByteView value = ReadCounted(parameters);
    // Unknown parameters are passed over, and a repeated one replaces the earlier.
    if (code == kCalledSelector) unit.called_selector = value;
    if (code == kUserData || code == kExtendedUserData) unit.user_data = value;
  }
  if (unit.called_selector.size() > kMaxSelector) throw DecodeError("Session selector is too long");
  return unit;
}

Bytes Connect(ByteView user_data) {
  ByteWriter parameters;
  parameters.Append(kVersion2Duplex).Append(Item(kCallingSelector, kSelector)).Append(Item(kCalledSelector, kSelector));
  // 512 octets still go in kUserData, 513 in kExtendedUserData.
  parameters.Append(Item(user_data.size() > kMaxPlainConnectData ? kExtendedUserData : kUserData, user_data));
  return Item(Kind::kConnect, parameters.bytes());
}

Bytes Accept(const Unit& connect, ByteView user_data) {
  ByteWriter parameters;
  parameters.Append(kVersion2Duplex);
  // The selector is given back only to a client that sent one.
  if (!connect.called_selector.empty()) parameters.Append(Item(kCalledSelector, connect.called_selector));
  return Item(Kind::kAccept, parameters.Append(Item(kUserData, user_data)).bytes());
}

Bytes Data(ByteView user_data) { return ByteWriter().Append(kDataHeader).Append(user_data).Release(); }

Bytes Disconnect(ByteView user_data) { return Item(Kind::kDisconnect, Item(kUserData, user_data)); }

}  // namespace quorin::iec61850::session
