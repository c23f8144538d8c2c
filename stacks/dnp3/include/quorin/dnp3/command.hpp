#pragma once

#include "quorin/dnp3/apdu.hpp"

// Control relay output blocks and analog outputs.
namespace quorin::dnp3 {

enum class OperateType : std::uint8_t { kSelectBeforeOperate, kDirect, kDirectNoAck };

enum class ControlCode : std::uint8_t {
  NUL = 0x00,
  PULSE_ON = 0x01,
  PULSE_OFF = 0x02,
  LATCH_ON = 0x03,
  LATCH_OFF = 0x04,
  CLOSE_PULSE_ON = 0x41,
  TRIP_PULSE_ON = 0x81,
};

enum class CommandStatus : std::uint8_t {
  SUCCESS = 0,
  TIMEOUT = 1,
  NO_SELECT = 2,
  NOT_SUPPORTED = 4,
  TOO_MANY_OPS = 8,
  UNDEFINED = 127,
};

std::string ToString(ControlCode code);
std::string ToString(CommandStatus status);

struct Command {
  // The analog kinds have the numbers of their variations.
  enum class Kind : std::uint8_t { kRelay = 0, kInt32 = 1, kInt16 = 2, kFloat = 3, kDouble = 4 };

  Kind kind = Kind::kRelay;
  std::uint16_t index = 0;

  double value = 0;  // of an analog output; it must fit the kind

  ControlCode code = ControlCode::NUL;
  std::uint8_t count = 0;
  std::uint32_t on_time_ms = 0;
  std::uint32_t off_time_ms = 0;

  bool operator==(const Command&) const = default;
};

// One header with one object.
Bytes EncodeCommand(const Command& command);

struct CommandObject {
  Command command;
  CommandStatus status;
  std::size_t status_offset;  // in the APDU's objects
};

// Throws UnknownObject for an object that is no command, DecodeError for anything else.
std::vector<CommandObject> ReadCommands(const Apdu& apdu);

}  // namespace quorin::dnp3
