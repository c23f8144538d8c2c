#include "response_framing.hpp"

#include "quorin/bytes/reader.hpp"
#include "quorin/log/colours.hpp"
#include "quorin/log/log.hpp"
#include "quorin/modbus/framing.hpp"

namespace Modbus {
namespace {

namespace colour = quorin::log::colour;
using quorin::ByteReader;
using quorin::ByteView;
using quorin::modbus::Ascii;
using quorin::modbus::Rtu;
using quorin::modbus::Tcp;

constexpr const char* kForeignFrame = "Frame found that does not belong to any station, flushing read buffer ... ";
constexpr const char* kBadFrame = "Error while parsing, flushing read buffer ...  ";
constexpr const char* kBadFunction = "Invalid function number, flushing read buffer ...  ";

constexpr std::size_t kShortestRtuFrame = 5;
constexpr std::size_t kShortestAsciiFrame = 11;
constexpr std::size_t kLongestAsciiFrame = 2 * (4 + 255) + 3;

Framed FlushSerial(const char* reason, ByteView buffer) {
  QLOG_WARN("MODBUS") << colour::kDimRed << reason << quorin::log::GetHexStr(buffer) << colour::kReset;
  return {buffer.size()};
}

Framed Flush(const char* prefix, const std::string& reason, ByteView buffer) {
  QLOG_WARN(prefix) << colour::kDimRed << reason << ", flushing read buffer ..." << colour::kReset;
  return {buffer.size()};
}

Framed FlushTcp(const std::string& reason, ByteView buffer) { return Flush("TCP", reason, buffer); }

ModbusFrame ParseAddressAndPdu(ByteView bytes) {
  ByteReader in(bytes);
  const std::uint8_t address = in.U8();
  ModbusFrame frame = ModbusFrame::ParseResponse(in.Rest());
  frame.address = address;
  return frame;
}

// The length of a response's PDU, as its function and byte count give it; nothing for an unknown function.
std::optional<std::size_t> ResponsePduSize(ByteView pdu) {
  ByteReader in(pdu);
  const std::uint8_t function = in.U8();
  if (IsWriteFunction(function)) return 5;
  if (IsReadFunction(function)) return 2 + in.U8();
  if (function & 0x80) return 2;
  return std::nullopt;
}

Framed ReadRtu(ByteView buffer, const StationFilter& is_station) {
  if (buffer.size() < kShortestRtuFrame) return {};
  if (!is_station(buffer.front())) return FlushSerial(kForeignFrame, buffer);

  const std::optional<std::size_t> pdu = ResponsePduSize(buffer.subspan(1));
  if (!pdu) return FlushSerial(kBadFunction, buffer);
  const std::size_t size = 1 + *pdu + 2;
  if (buffer.size() < size) return {};
  if (!Rtu::CrcCheck(buffer.first(size))) return FlushSerial(kBadFrame, buffer);
  return {size, ParseAddressAndPdu(buffer.first(size - 2))};
}

// A frame runs from its colon to its CR LF and holds nothing but pairs of digits, as many as its PDU counts. Its LRC
// cannot tell a frame that lost a digit or gained one from a good one in one case of 256: only these rules can.
Framed ReadAscii(ByteView buffer, const StationFilter& is_station) {
  if (buffer.size() < kShortestAsciiFrame) return {};
  if (buffer.front() != ':') return FlushSerial("Invalid ASCII start character, flushing read buffer ... ", buffer);
  const std::optional<quorin::Bytes> address = Ascii::FromAscii(buffer.subspan(1, 2));
  if (!address) return FlushSerial(kBadFrame, buffer);
  if (!is_station(address->front())) return FlushSerial(kForeignFrame, buffer);

  const std::string_view text = quorin::AsText(buffer);
  const std::size_t end = text.find('\r');
  if (end == text.npos || end + 1 == text.size()) {
    return buffer.size() > kLongestAsciiFrame ? FlushSerial(kBadFrame, buffer) : Framed{};
  }
  if (text[end + 1] != '\n') return FlushSerial(kBadFrame, buffer);
  const std::optional<quorin::Bytes> bytes = Ascii::FromAscii(buffer.subspan(1, end - 1));
  if (!bytes || bytes->size() < 3 || !Ascii::LrcCheck(*bytes)) return FlushSerial(kBadFrame, buffer);
  const ByteView frame = ByteView(*bytes).first(bytes->size() - 1);
  // Fewer bytes than counted throw while parsing.
  const std::optional<std::size_t> pdu = ResponsePduSize(frame.subspan(1));
  if (pdu && frame.size() > 1 + *pdu) return FlushSerial(kBadFrame, buffer);
  return {end + 2, ParseAddressAndPdu(frame)};
}

Framed ReadTcp(ByteView buffer, const StationFilter& is_station) {
  if (buffer.size() < Tcp::kHeaderSize) return {};
  Tcp header;
  header.ReadHeader(buffer);
  if (header.protocol_id != 0) return FlushTcp("Frame found that does not have valid protocol ID", buffer);

  constexpr std::size_t kUncounted = Tcp::kHeaderSize - 1;
  if (buffer.size() < kUncounted + header.length) return {};
  if (!is_station(header.unit_id)) return FlushTcp("Frame found that does not belong to any station", buffer);
  ModbusFrame frame = ParseAddressAndPdu(buffer.subspan(kUncounted, header.length));
  frame.transaction_id = header.transaction_id;
  return {kUncounted + header.length, std::move(frame)};
}

}  // namespace

Framed ReadResponse(FrameType type, ByteView buffer, const StationFilter& is_station) {
  try {
    if (type == FrameType::TCP) return ReadTcp(buffer, is_station);
    return type == FrameType::RTU ? ReadRtu(buffer, is_station) : ReadAscii(buffer, is_station);
  } catch (const quorin::DecodeError& error) {
    return Flush(type == FrameType::TCP ? "TCP" : "MODBUS", std::string("Error reading data: ") + error.what(), buffer);
  }
}

}  // namespace Modbus
