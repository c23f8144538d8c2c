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

// What a write does, decided before anything is sent. TypeTag keeps the low bytes of an integer that is too large,
// which a device would take for another value; a command must not be carried out as another.

// Throws std::runtime_error, naming the value, for one that the format cannot hold: a value that is not finite, one
// beyond the format's range, a negative one in an unsigned or BCD format, and any but 0 and 1 in a digital one. A
// fraction is dropped, as a write drops it.
void CheckWritable(const NumberFormat& format, double value);

// The bits that `count` coils take from a value, the first coil in bit 0; beyond 32 coils the bits repeat. Throws
// std::runtime_error for a value that the coils cannot hold.
std::uint32_t CoilBits(double value, int count);

// The bits of a value as a pulse sees them: `width` of them, read as a signed number or not.
struct BitField {
  int width = 64;
  bool is_signed = true;
};

// The field that a write of the format fills: one bit for a digital value, its whole size for the others.
BitField BitFieldOf(const NumberFormat& format);

// A pulse sets the mask's bits on top of the present value, and then clears them; the other bits keep their state.
// Both values are the field's bits read as the field reads them, so that clearing the sign bit of a negative value
// gives the positive one. Throws std::runtime_error for a mask beyond the field's width (32 bits at most) and for a
// present value that is not finite.
struct PulseValues {
  double on;
  double off;
};
PulseValues PulseOf(double present, double mask, BitField field);

}  // namespace quorin::field
