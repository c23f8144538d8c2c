#pragma once

#include <cstdint>
#include <string>

#include "quorin/bytes/bytes.hpp"

namespace quorin::field {

// How a value lies in a device's bytes, as the configuration spells it: "SW16.FLOAT32", "UNSIGNED16", "BCD".
struct NumberFormat {
  enum class Kind { kInteger, kFloat, kDigital, kBcd };

  NumberFormat() = default;

  // Throws std::runtime_error when what is left after the known words is no bit count. Any count is accepted, so that
  // one bad tag does not fail a whole configuration; the conversions refuse it.
  explicit NumberFormat(std::string text);

  bool is_signed = true;
  bool swap8 = false;   // the bytes of each 16-bit pair
  bool swap16 = false;  // the halves of each 32-bit group
  bool swap32 = false;  // the halves of each 64-bit group
  Kind kind = Kind::kInteger;
  int size = 4;            // in bytes
  int register_count = 2;  // in 16-bit registers; 0 for a bit count below 16
};

// Both conversions throw std::runtime_error unless the size is 1 to 8 bytes (4 or 8 for floating point).

// The value of bytes in device order. Bytes beyond the format's size are ignored, and missing ones count as 0.
double RetypeTag(const NumberFormat& format, ByteView bytes);

// The same value without its fraction, in two's complement, for masking. An integer keeps the low bits that a double
// would lose. Also throws for NaN.
std::uint64_t RetypeBits(const NumberFormat& format, ByteView bytes);

// The bytes of a value in REVERSE device order. An integer that is too large keeps its low bytes. Also throws for what
// has no encoding: NaN in any but a floating-point format, and a negative BCD number.
Bytes TypeTag(const NumberFormat& format, double value);

// The registers that hold a value, in address order. An odd size leaves the low byte of the last one 0.
std::vector<std::uint16_t> TypeRegisters(const NumberFormat& format, double value);

// The registers that a write of the value must carry, so that none of it is lost. A digital value is one bit of the
// first register, whatever size its format names.
int RegistersNeeded(const NumberFormat& format);

// The value without its fraction, saturated. Throws std::runtime_error for NaN.
std::int64_t TruncateToInt64(double value);

}  // namespace quorin::field
