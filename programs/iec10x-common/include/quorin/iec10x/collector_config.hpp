#pragma once

#include "quorin/iec10x/asdu.hpp"
#include "quorin/iec10x/config.hpp"

// What the station configurations of the three collectors have in common.
namespace quorin::iec10x {

// The common address and the field sizes of a station of IEC 60870-5-101 or -104.
struct AsduSettings {
  static AsduSettings Read(const quorin::Json& station);

  // Throws std::invalid_argument for settings that no frame can carry.
  void Check() const;

  void ApplyTo(Asdu& asdu) const {
    asdu.common_address = static_cast<std::uint32_t>(asdu_address);
    asdu.ca_size = static_cast<std::uint8_t>(asdu_size);
    asdu.cot_size = static_cast<std::uint8_t>(cot_size);
    asdu.ioa_size = static_cast<std::uint8_t>(ioa_size);
  }

  int asdu_address = 0;
  int asdu_size = 2;
  int cot_size = 2;
  int ioa_size = 3;
};

}  // namespace quorin::iec10x
