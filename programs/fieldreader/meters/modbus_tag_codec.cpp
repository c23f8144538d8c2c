#include "meters/modbus_tag_codec.hpp"

#include <algorithm>
#include <limits>

namespace quorin::protocols {
namespace {

using field::NumberFormat;
using modbus::ProtocolData;
using enum ProtocolData::Function;

template <typename Value>
std::vector<Value> Slice(const std::vector<Value>& values, std::size_t offset, std::size_t count) {
  if (offset + count > values.size()) throw std::runtime_error("Response is too short for the tag");
  return {values.begin() + offset, values.begin() + offset + count};
}

double Convert(const NumberFormat& format, ByteView bytes) {
  // A digital value is one bit, whatever size its format names.
  const int needed = format.kind == NumberFormat::Kind::kDigital ? 1 : format.size;
  if (needed > std::ssize(bytes)) throw std::runtime_error("Number format is wider than the tag");
  return std::min(field::RetypeTag(format, bytes), std::numeric_limits<double>::max());
}

double DecodeCoils(NumberFormat format, const std::vector<bool>& coils) {
  Bytes bytes = modbus::PackBits(coils);
  const int built = static_cast<int>(coils.size() / 8 + 1);
  if (format.kind == NumberFormat::Kind::kInteger && format.size > built) {
    // A few coils under a wide integer format are simply their bits.
    format = NumberFormat("UNSIGNED" + std::to_string(8 * bytes.size()));
  }
  bytes.resize(built);
  return Convert(format, bytes);
}

ProtocolData::Function ChooseFunction(ProtocolData::Function forced, int quantity, ProtocolData::Function single,
                                      ProtocolData::Function multiple, const std::string& single_name) {
  if (forced == NONE) return quantity == 1 ? single : multiple;
  if (forced == single && quantity != 1) {
    throw std::runtime_error("Write func is: \"" + single_name + "\", but payload is 1 <");
  }
  return forced;
}

// A single write carries one register. Whatever the value, the rest of a wider one would be lost: 5 as a 32-bit
// number would arrive as 0, and 65536 as 1.
void RefuseWiderThanOneRegister(const NumberFormat& format) {
  if (field::RegistersNeeded(format) > 1) throw std::runtime_error("Number format is wider than the tag");
}

void SetRegisters(ProtocolData& tag, const NumberFormat& format, double value, ProtocolData::Function forced) {
  tag.function =
      ChooseFunction(forced, tag.quantity, PRESET_SINGLE_REGISTER, PRESET_MULTIPLE_REGISTERS, "PRESET_SINGLE_REGISTER");
  if (tag.function == PRESET_SINGLE_REGISTER) RefuseWiderThanOneRegister(format);
  field::CheckWritable(format, value);
  tag.registers = field::TypeRegisters(format, value);
}

void SetCoils(ProtocolData& tag, double value, ProtocolData::Function forced) {
  tag.function = ChooseFunction(forced, tag.quantity, FORCE_SINGLE_COIL, FORCE_MULTIPLE_COILS, "FORCE_SINGLE_COIL");
  const std::uint32_t bits = field::CoilBits(value, tag.quantity);
  tag.coils.resize(tag.quantity);
  for (std::size_t i = 0; i < tag.coils.size(); ++i) tag.coils[i] = (bits >> i % 32 & 1) != 0;
}

}  // namespace

double DecodeModbusTag(const ProtocolData& tag, const NumberFormat& format, const ProtocolData& response,
                       std::size_t offset) {
  switch (tag.function) {
    case READ_COIL_STATUS:
    case READ_INPUT_STATUS:
      return DecodeCoils(format, Slice(response.coils, offset, tag.quantity));
    case READ_HOLDING_REGISTERS:
    case READ_INPUT_REGISTERS:
      return Convert(format, modbus::PackRegisters(Slice(response.registers, offset, tag.quantity)));
    default:
      throw std::runtime_error("[MODBUS] Unknown function");
  }
}

ProtocolData EncodeModbusWrite(ProtocolData tag, const NumberFormat& format, double value,
                               const ModbusWriteFunctions& functions) {
  switch (tag.function) {
    case NONE:
      throw std::runtime_error("Undefined modbus function");
    case PRESET_MULTIPLE_REGISTERS:
      throw std::runtime_error("Cannot write multiple registers");
    case PRESET_SINGLE_REGISTER:
      RefuseWiderThanOneRegister(format);
      field::CheckWritable(format, value);
      tag.registers = {static_cast<std::uint16_t>(field::TruncateToInt64(value))};
      break;
    case READ_HOLDING_REGISTERS:
    case READ_INPUT_REGISTERS:
      SetRegisters(tag, format, value, functions.registers);
      break;
    default:
      SetCoils(tag, value, functions.coils);
  }
  return tag;
}

}  // namespace quorin::protocols
