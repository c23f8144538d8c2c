#pragma once

#include <cstdint>
#include <iosfwd>

#include "quorin/iec10x/ft12.hpp"

// The numbers of IEC 60870-5-103 and their names in the log.
namespace quorin::iec103 {

struct ControlField : iec10x::ControlOctet {
  // From the master.
  enum class FunctionCodeM : std::uint8_t {
    RESET_CU = 0,
    SEND_CONFIRM = 3,
    SEND_NO_REPLY = 4,
    RESET_FCB = 7,
    REQUEST_LINK_STATUS = 9,
    REQUEST_CLASS_1 = 10,
    REQUEST_CLASS_2 = 11,
  };

  // From the protection equipment.
  enum class FunctionCodeS : std::uint8_t {
    ACK = 0,
    NACK = 1,
    USER_DATA = 8,
    NO_USER_DATA = 9,  // <netdb.h> has a macro NO_DATA
    LINK_STATUS = 11,
    NOT_FUNCTIONING = 14,
    NOT_IMPLEMENTED = 15,
  };
};

struct VariableFrameBase {
  enum class FunctionType : std::uint8_t {
    DISTANCE_PROTECTION = 128,
    OVERCURRENT_PROTECTION = 160,
    TRANSFORMER_DIFF_PROTECTION = 176,
    LINE_DIFF_PROTECTION = 192,
    GENERIC_FUNCTION = 254,
    GLOBAL_FUNCTION = 255,
  };
};

// Monitor direction.
enum class AsduTypeC : std::uint8_t {
  TYPEUNDEF = 0,
  TTM_TA = 1,
  TMR_TA = 2,
  MEI_NA = 3,
  TME_TA = 4,
  IRC_NA = 5,
  SYN_TA = 6,
  TGI_NA = 8,
  MEII_NA = 9,
  GD_XA = 10,
  GI_XA = 11,
  LRD_TA = 23,
  RTD_TA = 26,
  RTC_NA = 27,
  RTT_NA = 28,
  TOT_NA = 29,
  TOV_NA = 30,
  EOT_NA = 31,
};

// Control direction.
enum class AsduTypeM : std::uint8_t {
  TYPEUNDEF = 0,
  SYN_TA = 6,
  IGI_NA = 7,
  GD_NA = 10,
  GRC_NA = 20,
  GC_NA = 21,
  ODT_NA = 24,
  ADT_NA = 25,
};

// Monitor direction.
enum class CotC : std::uint8_t {
  NOT_USED = 0,
  SPONTANEOUS = 1,
  CYCLIC = 2,
  RESET_FCB = 3,
  RESET_CU = 4,
  START = 5,
  POWER_ON = 6,
  TEST_MODE = 7,
  TIME_SYNC = 8,
  INTERROGATION = 9,
  INTERROGATION_END = 10,
  LOCAL_OPERATION = 11,
  REMOTE_OPERATION = 12,
  COMMAND_ACK = 20,
  COMMAND_NACK = 21,
  DISTURBANCE_DATA = 31,
  GENERIC_WRITE_ACK = 40,
  GENERIC_WRITE_NACK = 41,
  GENERIC_READ_VALID = 42,
  GENERIC_READ_INVALID = 43,
  GENERIC_WRITE_CONFIRMATION = 44,
};

// Control direction.
enum class CotM : std::uint8_t {
  NOT_USED = 0,
  TIME_SYNC = 8,
  INTERROGATION = 9,
  COMMAND = 20,
  DISTURBANCE_DATA = 31,
  GENERIC_WRITE = 40,
  GENERIC_READ = 42,
};

// Double-point information.
enum class DPI : std::uint8_t {
  INDET0 = 0,
  OFF = 1,
  ON = 2,
  INDET3 = 3,
};

// The type of a generic value.
enum class DATATYPE : std::uint8_t {
  NODATA = 0,
  OS8ASCII = 1,
  PACKEDBITSTRING = 2,
  UI = 3,
  I = 4,
  UF = 5,
  F = 6,
  R32 = 7,
  R64 = 8,
  DPI = 9,
  SPI = 10,
  DATA_STRUCT = 23,
  INDEX = 24,
};

// Kind of description.
enum class KOD : std::uint8_t {
  NONE = 0,
  ACTUAL_VALUE = 1,
  DEFAULT_VALUE = 2,
  RANGE = 3,
  PRECISION = 5,
  FACTOR = 6,
  PERCENT_REFERENCE = 7,
  ENUMERATION = 8,
  DIMENSION = 9,
  DESCRIPTION = 10,
  PASSWORD = 12,
  READ_ONLY = 13,
  WRITE_ONLY = 14,
  FUNCTION_TYPE = 19,
  EVENT = 20,
  TEXT_ARRAY = 21,
  VALUE_ARRAY = 22,
  RELATED_ENTRIES = 23,
};

std::ostream& operator<<(std::ostream& out, ControlField control);
std::ostream& operator<<(std::ostream& out, ControlField::FunctionCodeM value);
std::ostream& operator<<(std::ostream& out, ControlField::FunctionCodeS value);
std::ostream& operator<<(std::ostream& out, VariableFrameBase::FunctionType value);
std::ostream& operator<<(std::ostream& out, AsduTypeC value);
std::ostream& operator<<(std::ostream& out, AsduTypeM value);
std::ostream& operator<<(std::ostream& out, CotC value);
std::ostream& operator<<(std::ostream& out, CotM value);
std::ostream& operator<<(std::ostream& out, DPI value);
std::ostream& operator<<(std::ostream& out, DATATYPE value);
std::ostream& operator<<(std::ostream& out, KOD value);

}  // namespace quorin::iec103
