#include "modbus_frame.hpp"

#include "quorin/bytes/reader.hpp"
#include "quorin/field/text.hpp"
#include "quorin/log/log.hpp"
#include "quorin/modbus/framing.hpp"

namespace Modbus {

using quorin::field::JoinHex;
using std::to_string;

ModbusFrame ModbusFrame::ParseResponse(quorin::ByteView pdu) {
  ModbusFrame frame;
  quorin::ByteReader in(pdu);
  const std::uint8_t code = in.U8();
  if (code & 0x80) {
    frame.function = static_cast<FunctionCode>(code & 0x7F);
    frame.exception = in.U8();
  } else if (IsReadFunction(code) || IsWriteFunction(code)) {
    in.Skip(IsReadFunction(code) ? in.U8() : 4);
    static_cast<ProtocolData&>(frame) = ProtocolData::ParseResponse(pdu.first(in.position()));
  } else {
    QLOG_ERROR("MODBUS") << "Unknown function code: " << int{code};
  }
  return frame;
}

quorin::Bytes ModbusFrame::FrameToMessage(FrameType type) const {
  if (type == FrameType::RTU) return quorin::modbus::Rtu(*this, address).CreateRequest();
  if (type == FrameType::ASCII) return quorin::modbus::Ascii(*this, address).CreateRequest();
  quorin::modbus::Tcp frame(*this);
  frame.unit_id = address;
  frame.transaction_id = transaction_id;
  return frame.CreateRequest();
}

std::string ModbusFrame::RequestText() const {
  if (function == FORCE_MULTIPLE_COILS) return DescribeRequest() + JoinHex(coils, ",");
  if (function == PRESET_MULTIPLE_REGISTERS) return DescribeRequest() + JoinHex(registers, ",");
  return DescribeRequest();
}

std::string ModbusFrame::ResponseText() const {
  if (exception) return ErrorResponseCodeToString(*exception);
  const auto listed = [](const auto& values, const char* what) {
    return to_string(values.size()) + " " + what + " read: " + JoinHex(values, "|");
  };
  switch (function) {
    case READ_COIL_STATUS:
      return listed(coils, "coils");
    case READ_INPUT_STATUS:
      return listed(coils, "inputs");
    case READ_HOLDING_REGISTERS:
      return listed(registers, "holding registers");
    case READ_INPUT_REGISTERS:
      return listed(registers, "input registers");
    case FORCE_SINGLE_COIL:
      return "Coil " + to_string(start) + " set: " + (coils.at(0) ? "On" : "Off");
    case PRESET_SINGLE_REGISTER:
      return "Register " + to_string(start) + " set: " + JoinHex(registers, "|");
    case FORCE_MULTIPLE_COILS:
      return to_string(quantity) + " coils written";
    case PRESET_MULTIPLE_REGISTERS:
      return to_string(quantity) + " registers written";
    default:
      return "NA";
  }
}

std::string ErrorResponseCodeToString(std::uint8_t code) {
  static constexpr const char* kNames[] = {
      "NONE",
      "ILLEGAL_FUNCTION",
      "ILLEGAL_DATA_ADDRESS",
      "ILLEGAL_DATA_VALUE",
      "SLAVE_DEVICE_FAILURE",
      "ACKNOWLEDGE",
      "SLAVE_DEVICE_BUSY",
      "NEGATIVE_ACKNOWLEDGE",
      "MEMORY_PARITY_ERROR",
      "UNKNOWN_ERROR",
      "GATEWAY_PATH_UNAVAILABLE",
      "GATEWAY_TARGET_FAILED_TO_RESPOND",
  };
  return code < std::size(kNames) ? kNames[code] : "UNKNOWN_ERROR";
}

}  // namespace Modbus
