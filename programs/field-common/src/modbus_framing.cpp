/*
 * Puts the serial and TCP frames round a PDU and takes responses out of them. To send,
 * ProtocolData reserves HeadSize bytes, appends the PDU and calls Frame, which fills in the head
 * and adds the check or text form. To receive, ParseResponse validates the frame, passes the bare
 * PDU to ProtocolData and fills the address or header fields only if that PDU was valid. Ascii
 * first decodes its text and then shares the path of Rtu.
 */
#include "quorin/bytes/checksum.hpp"
#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"
#include "quorin/log/log.hpp"
#include "quorin/modbus/framing.hpp"

namespace quorin::modbus {
namespace {

bool Incomplete() {
  QLOG_WARN("MODBUS") << "Telegram is incomplete.";
  return false;
}

// Only the digits that a frame may hold: upper case.
int AsciiDigit(std::uint8_t c) { return c >= 'a' ? -1 : HexDigit(static_cast<char>(c)); }

// `check_size` is 2 for a CRC and 1 for an LRC. Validation comes first because it guarantees
// enough bytes for the subtraction: a 7-byte RTU frame leaves a PDU of 7 - 1 - 2 = 4. A refused
// PDU keeps its error but gets address 0.
template <typename Framing>
Framing ParseSerialResponse(ByteView frame, std::size_t check_size) {
  if (!Framing::ValidateTelegram(frame)) return {};
  ByteReader in(frame);
  const std::uint8_t address = in.U8();
  const ProtocolData pdu = ProtocolData::ParseResponse(in.Take(in.remaining() - check_size));
  return Framing(pdu, pdu.valid ? address : 0);
}

}  // namespace

// One address byte and two of CRC: ten registers make 22 + 3 = 25.
int Rtu::GetResponseSize() const { return ProtocolData::GetResponseSize() + 3; }

std::uint16_t Rtu::CrcCalculate(ByteView bytes) {
  const std::uint16_t crc = checksum::Crc16Modbus(bytes);
  return static_cast<std::uint16_t>(crc << 8 | crc >> 8);
}

bool Rtu::CrcCheck(ByteView frame) {
  // Keeps the size minus 2 below from wrapping round.
  if (frame.size() < 2) return Incomplete();
  ByteReader in(frame);
  const std::uint16_t computed = CrcCalculate(in.Take(frame.size() - 2));
  const std::uint16_t received = in.U16Be();
  if (computed != received) QLOG_WARN("MODBUS") << "CRC check failed: " << computed << "|" << received;
  return computed == received;
}

// The shortest answer is an exception: address, function, code and CRC, 5 bytes.
bool Rtu::ValidateTelegram(ByteView frame) { return frame.size() > 4 ? CrcCheck(frame) : Incomplete(); }

Rtu Rtu::ParseResponse(ByteView frame) { return ParseSerialResponse<Rtu>(frame, 2); }

void Rtu::Frame(Bytes& out, std::size_t frame) {
  // The address goes in before the CRC is computed, since the CRC covers it.
  SpanWriter(ByteSpan(out).subspan(frame)).U8(slave_address);
  const std::uint16_t crc = CrcCalculate(ByteView(out).subspan(frame));
  out.push_back(static_cast<std::uint8_t>(crc >> 8));
  out.push_back(static_cast<std::uint8_t>(crc));
}

// NOLINTNEXTLINE(bugprone-parent-virtual-call): it is the bare PDU that is doubled, not the RTU frame
int Ascii::GetResponseSize() const { return 2 * ProtocolData::GetResponseSize() + 7; }

Bytes Ascii::ToAscii(ByteView bytes) { return ToBytes(AsBytes(ToHex(bytes))); }

std::optional<Bytes> Ascii::FromAscii(ByteView text) {
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = AsciiDigit(text[i]);
    const int low = AsciiDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

std::optional<Bytes> Ascii::Unwrap(ByteView frame) {
  const std::string_view text = AsText(frame);
  if (!text.starts_with(':') || !text.ends_with("\r\n")) {
    QLOG_WARN("MODBUS") << "Telegram does not run from a colon to CR LF.";
    return std::nullopt;
  }
  // The 3 are the colon, CR and LF, which the test above has found. A frame of nothing else gives
  // empty bytes, which ValidateTelegram refuses later.
  std::optional<Bytes> bytes = FromAscii(frame.subspan(1, frame.size() - 3));
  if (!bytes) QLOG_WARN("MODBUS") << "Telegram holds other than pairs of hexadecimal digits.";
  return bytes;
}

std::uint8_t Ascii::LrcCalculate(ByteView bytes) { return checksum::Lrc(bytes); }

// The LRC is the negated sum of the bytes, so a sum that includes it comes to 0: 0x01 + 0x03 +
// 0xFC = 0x100, whose low byte is 0.
bool Ascii::LrcCheck(ByteView bytes) { return LrcCalculate(bytes) == 0; }

bool Ascii::ValidateTelegram(ByteView bytes) {
  if (bytes.size() <= 3) return Incomplete();
  if (LrcCheck(bytes)) return true;
  QLOG_WARN("MODBUS") << "Invalid LRC";
  return false;
}

Ascii Ascii::ParseResponse(ByteView text) {
  const std::optional<Bytes> bytes = Unwrap(text);
  return bytes ? ParseSerialResponse<Ascii>(*bytes, 1) : Ascii();
}

// Builds the binary frame at the end of `out`, then replaces it by its text. What stood before
// `frame` is kept.
void Ascii::Frame(Bytes& out, std::size_t frame) {
  SpanWriter(ByteSpan(out).subspan(frame)).U8(slave_address);
  out.push_back(LrcCalculate(ByteView(out).subspan(frame)));
  const std::string digits = ToHex(ByteView(out).subspan(frame));
  out.resize(frame);
  out = ByteWriter(std::move(out)).Text(":").Text(digits).Text("\r\n").Release();
}

int Tcp::GetResponseSize() const { return ProtocolData::GetResponseSize() + static_cast<int>(kHeaderSize); }

// The length is the one last set by Frame or ReadHeader, and 0 before either.
Bytes Tcp::CreateHeader() const {
  Bytes header(kHeaderSize);
  WriteHeader(header);
  return header;
}

void Tcp::WriteHeader(ByteSpan head) const {
  SpanWriter(head).U16Be(transaction_id).U16Be(protocol_id).U16Be(length).U8(unit_id);
}

void Tcp::ReadHeader(ByteView frame) {
  ByteReader in(frame);
  transaction_id = in.U16Be();
  protocol_id = in.U16Be();
  length = in.U16Be();
  unit_id = in.U8();
}

bool Tcp::ValidateTelegram(ByteView frame) {
  if (frame.size() < kHeaderSize + 2) return Incomplete();
  Tcp header;
  header.ReadHeader(frame);
  // A full frame has 6 bytes more than `length`. For a length of 6 that is 12, and 11 still pass.
  // Surplus bytes pass too, and meet the exact size check of the PDU.
  return frame.size() >= header.length + 5u || Incomplete();
}

Tcp Tcp::ParseResponse(ByteView frame) {
  if (!ValidateTelegram(frame)) return {};
  Tcp response(ProtocolData::ParseResponse(frame.subspan(kHeaderSize)));
  if (response.valid) response.ReadHeader(frame);
  return response;
}

void Tcp::Frame(Bytes& out, std::size_t frame) {
  // Counts the unit id, the last byte of the header: a 5-byte PDU gives 12 - 7 + 1 = 6. It must be
  // set before the header is written.
  length = static_cast<std::uint16_t>(out.size() - frame - kHeaderSize + 1);
  WriteHeader(ByteSpan(out).subspan(frame));
}

}  // namespace quorin::modbus
