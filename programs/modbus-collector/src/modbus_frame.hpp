#pragma once

#include <optional>
#include <string>

#include "quorin/modbus/protocol_data.hpp"

namespace Modbus {

using FunctionCode = quorin::modbus::ProtocolData::Function;

enum class FrameType { RTU, ASCII, TCP };

constexpr bool IsReadFunction(int code) { return code >= 1 && code <= 4; }
constexpr bool IsWriteFunction(int code) { return code == 5 || code == 6 || code == 15 || code == 16; }
constexpr bool IsCoilFunction(int code) { return code == 1 || code == 2 || code == 5 || code == 15; }
constexpr bool IsRegisterFunction(int code) { return code == 3 || code == 4 || code == 6 || code == 16; }

// A request or its answer as a master sees it: with its unit, and with an exception answer as a frame like any other.
struct ModbusFrame : quorin::modbus::ProtocolData {
  // Throws quorin::DecodeError for a PDU that is shorter than its function and byte count need. Surplus bytes are
  // ignored, and an unknown function gives the function NONE.
  static ModbusFrame ParseResponse(quorin::ByteView pdu);

  // The request as it goes on the line.
  quorin::Bytes FrameToMessage(FrameType type) const;

  // For the log.
  std::string RequestText() const;
  std::string ResponseText() const;

  std::optional<std::uint8_t> exception;
  std::uint8_t address = 0;
  std::uint16_t transaction_id = 0;
};

std::string ErrorResponseCodeToString(std::uint8_t code);

}  // namespace Modbus
