#pragma once

#include "quorin/field/number_format.hpp"
#include "quorin/modbus/protocol_data.hpp"

// Between a tag's value and Modbus coils or registers. A tag is given as the request that would read just that tag.
// Both throw std::runtime_error rather than give or write a wrong value.
namespace quorin::protocols {

// The tag's value in the response to a read; `offset` is where its first coil or register lies there.
double DecodeModbusTag(const modbus::ProtocolData& tag, const field::NumberFormat& format,
                       const modbus::ProtocolData& response, std::size_t offset);

// The write functions that a device insists on; NONE leaves the choice to the tag's quantity.
struct ModbusWriteFunctions {
  modbus::ProtocolData::Function coils = modbus::ProtocolData::NONE;
  modbus::ProtocolData::Function registers = modbus::ProtocolData::NONE;
};

// The request that writes the value to the tag.
modbus::ProtocolData EncodeModbusWrite(modbus::ProtocolData tag, const field::NumberFormat& format, double value,
                                       const ModbusWriteFunctions& functions);

}  // namespace quorin::protocols
