#include "request_codec.hpp"

#include <algorithm>

#include "log_prefixes.hpp"
#include "quorin/bytes/checksum.hpp"

namespace modbusPublisher {
namespace {

using namespace quorin::modbus;
using quorin::ByteView;

// What lies between a head and a tail; nothing when the buffer is shorter than those.
ByteView Between(ByteView buffer, std::size_t head, std::size_t tail) {
  return buffer.size() > head + tail ? buffer.subspan(head, buffer.size() - head - tail) : ByteView();
}

Error FindPdu(ByteView pdu) {
  const Error error = ValidateRequest(pdu);
  if (error.code == Error::kMoreFollows) QLOG_WARN(kLogPrefix) << "Parsing again...";
  return error;
}

// Address, PDU and `check_size` bytes. The length of the result counts those.
template <typename Frame>
Parsed<Frame> ParseSerial(ByteView bytes, std::size_t check_size) {
  const Error pdu = FindPdu(Between(bytes, 1, check_size));
  if (!pdu.complete()) return {pdu};
  const std::size_t length = 1 + pdu.length + check_size;
  if (!Frame::ValidateTelegram(bytes.first(length))) return {{Error::kFailedCheck}};
  return {{pdu.code, length}, Frame(ProtocolData::ParseRequest(bytes.subspan(1, pdu.length)), bytes.front())};
}

Parsed<Tcp> FailedHeaderCheck() {
  QLOG_WARN("MODBUS") << "Telegram is incomplete.";
  return {{Error::kFailedCheck}};
}

}  // namespace

Error ValidateRequest(ByteView pdu) {
  const std::size_t n = pdu.size();
  const std::optional<std::size_t> size = ProtocolData::RequestSize(pdu);
  // Before the length: some requests are a function code and nothing else, and waiting would cost the next one.
  if (n > 0 && !size) {
    QLOG_WARN(kLogPrefix) << "Unknown function code: " << int{pdu.front()};
    return {Error::kUnknownFunction, n};
  }
  if (n <= 1) {
    QLOG_WARN(kLogPrefix) << "Telegram is incomplete";
    return {Error::kIncomplete, n};
  }
  if (n == *size) return {Error::kNone, n};

  if (!quorin::modbus::IsMultipleWrite(pdu.front())) {
    QLOG_WARN(kLogPrefix) << (n < *size ? "Too small" : "Too large") << " telegram length. " << n << "!=" << *size;
  } else if (n >= 6) {
    QLOG_WARN(kLogPrefix) << "Incorrect telegram length. " << n << "!=" << *size;
  }
  return n < *size ? Error{Error::kIncomplete, n} : Error{Error::kMoreFollows, *size};
}

Parsed<Rtu> ParseRtuRequest(ByteView buffer) { return ParseSerial<Rtu>(buffer, 2); }

std::optional<std::size_t> RtuRequestLength(ByteView bytes) {
  const std::optional<std::size_t> pdu_size =
      ProtocolData::RequestSize(bytes.subspan(std::min<std::size_t>(1, bytes.size())));
  if (!pdu_size) return std::nullopt;
  const std::size_t length = 1 + *pdu_size + 2;
  // Over a frame and its own CRC, the CRC is 0.
  if (length > bytes.size() || quorin::checksum::Crc16Modbus(bytes.first(length)) != 0) return std::nullopt;
  return length;
}

std::optional<std::size_t> FindRtuRequest(ByteView bytes, std::size_t seen) {
  for (std::size_t start = 0; start < bytes.size(); ++start) {
    const std::optional<std::size_t> length = RtuRequestLength(bytes.subspan(start));
    if (length && start + *length > seen) return start;
  }
  return std::nullopt;
}

Parsed<Ascii> ParseAsciiFrame(ByteView frame) {
  const std::optional<quorin::Bytes> bytes = Ascii::Unwrap(frame);
  Parsed<Ascii> parsed = bytes ? ParseSerial<Ascii>(*bytes, 1) : Parsed<Ascii>{{Error::kFailedCheck}};
  if (parsed.error.complete() && parsed.error.length == bytes->size()) {
    parsed.error = {Error::kNone, frame.size()};
    return parsed;
  }
  const Error::Code code = parsed.error.code == Error::kUnknownFunction ? Error::kUnknownFunction : Error::kFailedCheck;
  if (code == Error::kFailedCheck) QLOG_WARN(kLogPrefix) << "Dropping a frame that holds no request";
  return {{code, frame.size()}};
}

// The header tells where a frame ends, and its request has to end there too. One that ends earlier or later is refused
// whole: read by its PDU instead, it would take its tail from the next frame, and so would every frame after it.
Parsed<Tcp> ParseTcpRequest(ByteView buffer) {
  const ByteView rest = Between(buffer, Tcp::kHeaderSize, 0);
  if (rest.empty()) return {FindPdu(rest)};

  Tcp request;  // its header first, and its PDU once the header has been checked
  request.ReadHeader(buffer);
  if (request.length < 2 || request.length > kLongestTcpLength) return FailedHeaderCheck();
  const std::size_t pdu_size = request.length - 1u;
  const Error pdu = ValidateRequest(rest.first(std::min(rest.size(), pdu_size)));
  if (pdu.code == Error::kUnknownFunction) return {pdu};
  if (pdu.code == Error::kIncomplete && rest.size() < pdu_size) return {pdu};
  if (pdu.code != Error::kNone || pdu.length != pdu_size) return FailedHeaderCheck();

  static_cast<ProtocolData&>(request) = ProtocolData::ParseRequest(rest.first(pdu_size));
  return {{Error::kNone, Tcp::kHeaderSize + pdu_size}, std::move(request)};
}

}  // namespace modbusPublisher
