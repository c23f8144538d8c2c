#pragma once

#include "quorin/bytes/bytes.hpp"

namespace quorin::kostal {

// The number by which jobs and tags name a value. Only those that the code must know have a name.
enum class Command { kStatus = 13, kPresentError1 = 91, kPresentError2 = 92, kYieldTotal = 98, kYieldDay = 99 };

enum class DataType { kUnsigned32 = 1, kUnsigned8, kBool, kFloat };

struct Parameter {
  int command;
  std::uint32_t identifier;
  DataType type;
  const char* name;
};

// Null for a command that the inverters do not have.
const Parameter* FindParameter(Command command);

// Consistent Overhead Byte Stuffing, with the closing 00. CobsEncode takes up to 253 bytes; CobsDecode gives none when
// the input is malformed.
Bytes CobsEncode(ByteView data);
Bytes CobsDecode(ByteView wire);

Bytes EncodeRequest(std::uint8_t address, const Parameter& parameter);

// The payload, most significant byte first, and its value. Both throw DecodeError.
Bytes DecodeReply(ByteView wire);
double DecodeValue(DataType type, ByteView payload);

}  // namespace quorin::kostal
