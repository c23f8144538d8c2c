#pragma once

#include <ctime>

#include "quorin/bytes/bytes.hpp"

// The frames and number formats of Elgama meters.
namespace quorin::elgama {

inline constexpr std::size_t kOverhead = 11;

// A failure as it is logged: the code is ours and negative, or the meter's status byte.
class ProtocolError : public DecodeError {
 public:
  ProtocolError(int code, const char* message) : DecodeError(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

Bytes EncodeRequest(std::int64_t meter_id, std::uint32_t code, std::size_t code_size);

// These two throw ProtocolError. The first tells our own request, heard back on a two-wire line.
bool IsEcho(ByteView frame);
Bytes DecodeAnswer(ByteView frame, std::int64_t meter_id);

// The conversions throw ShortBuffer when the data ends too soon.

// BCD, least significant pair first.
std::int64_t HEXtoElgamaINT(ByteView data, std::size_t offset, std::size_t count);
std::int16_t HEXtoINT16(ByteView data, std::size_t offset);
std::uint16_t HEXtoUINT16(ByteView data, std::size_t offset);
std::uint32_t HEXtoUINT24(ByteView data, std::size_t offset);
std::uint32_t HEXtoUINT32(ByteView data, std::size_t offset);
float HEXtoFloat(ByteView data, std::size_t offset);
// Unsigned, with the exponent in a byte of its own.
float HEXtoElgamaFloat(ByteView data, std::size_t offset);
// A fixed-point number, its decimal places and a unit prefix.
float HEXtoElgamaKOEF64(ByteView data, std::size_t offset);
// Seconds since the epoch, or 0 when the bytes hold no date and time. The meter's time is local, with daylight saving
// as it is `now`.
std::int64_t HEXtoTime(ByteView data, std::size_t offset, const std::tm& now);

}  // namespace quorin::elgama
