#pragma once

#include <cstdint>
#include <string>

// Words for the log.
namespace quorin::mbus {

std::string ManufacturerText(std::uint16_t code);
std::string MediumText(std::uint8_t code);
std::string UnitText(std::uint8_t vif, std::uint8_t first_vife);

}  // namespace quorin::mbus
