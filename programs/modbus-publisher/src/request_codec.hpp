#pragma once

#include "quorin/modbus/framing.hpp"

// Splits the first request off a slave's receive buffer. A request is known by its function and its byte count, never
// by a pause on the line. Nothing here throws; every defect is logged as a warning.
namespace modbusPublisher {

// As an MBAP header counts them: the unit id, and a multiple write with a byte count of 255.
constexpr std::size_t kLongestTcpLength = 1 + 6 + 255;

struct Error {
  enum Code { kNone = 0, kUnknownFunction = 1, kIncomplete = 12, kMoreFollows = 13, kFailedCheck = 14 };

  // Whether the first `length` bytes are one whole request.
  bool complete() const { return code == kNone || code == kMoreFollows; }

  Code code;
  std::size_t length = 0;
};

template <typename Frame>
struct Parsed {
  Error error;
  Frame request;  // decoded only when the error says that it is complete
};

Error ValidateRequest(quorin::ByteView pdu);

Parsed<quorin::modbus::Rtu> ParseRtuRequest(quorin::ByteView buffer);
Parsed<quorin::modbus::Tcp> ParseTcpRequest(quorin::ByteView buffer);

// A whole ASCII frame, from its colon to its line feed. It is one request, which ends in its LRC and CR LF, or it is
// refused whole: then the error's length is the frame's.
Parsed<quorin::modbus::Ascii> ParseAsciiFrame(quorin::ByteView frame);

// The length of the RTU request with a good CRC at the start of the bytes, if one is there whole. Logs nothing.
std::optional<std::size_t> RtuRequestLength(quorin::ByteView bytes);

// Where the first RTU request with a good CRC begins, of those that reach beyond the first `seen` bytes. Logs nothing.
std::optional<std::size_t> FindRtuRequest(quorin::ByteView bytes, std::size_t seen);

}  // namespace modbusPublisher
