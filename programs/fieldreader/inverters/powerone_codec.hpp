#pragma once

#include "quorin/bytes/bytes.hpp"

namespace quorin::powerone {

inline constexpr std::size_t kReplySize = 63;

// The job's text with its first "{{SERIAL}}" spelt out as nine or more character codes.
std::string InjectProperties(std::string todo, std::string serial);

Bytes EncodeRequest(Bytes request);

// The 61 bytes before the CRC. Throws DecodeError.
Bytes DecodeReply(ByteView reply);

// How a kind of device scales its three measurements.
struct Formulas {
  const char* type;
  double (*GetPower)(double);
  double (*GetCurrent)(double);
  double (*GetVoltage)(double);
};

// Any unknown type is "CU".
const Formulas& FormulasOf(std::string_view type);

}  // namespace quorin::powerone
