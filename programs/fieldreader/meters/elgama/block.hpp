#pragma once

#include <optional>

#include "meters/elgama/frame_codec.hpp"
#include "quorin/bytes/reader.hpp"

namespace quorin::elgama {

// The meter's scaling. A coefficient is empty until it has been read, and when the meter gave a divisor of zero.
struct IEC_62056_Meter_Parameters {
  std::optional<double> u_ratio;
  std::optional<double> i_ratio;
  std::optional<double> demand_factor;
  std::optional<double> p_multiplier;
  std::optional<double> u_multiplier;
  std::optional<double> i_multiplier;
};

struct Reading {
  double value = 0;       // NaN when the block has none
  std::int64_t time = 0;  // seconds since the epoch; 0 when unknown
};

using Readings = std::vector<Reading>;

// The data of one answer, with all that a decoder needs to read it.
struct Block {
  int Byte(std::size_t at) const { return ByteReader(data).Peek(at); }
  int I16(std::size_t at) const { return HEXtoINT16(data, at); }
  int U16(std::size_t at) const { return HEXtoUINT16(data, at); }
  int U16Be(std::size_t at) const { return Byte(at) * 256 + Byte(at + 1); }
  std::uint32_t U32(std::size_t at) const { return HEXtoUINT32(data, at); }
  double Bcd(std::size_t at, std::size_t size) const { return static_cast<double>(HEXtoElgamaINT(data, at, size)); }
  float Real(std::size_t at) const { return HEXtoElgamaFloat(data, at); }
  double Coefficient(std::size_t at) const { return HEXtoElgamaKOEF64(data, at); }
  std::int64_t Time(std::size_t at) const { return HEXtoTime(data, at, now); }

  ByteView data;
  IEC_62056_Meter_Parameters meter;
  std::tm now{};  // local
  std::uint32_t code = 0;
};

}  // namespace quorin::elgama
