/*
 * Puts the numeric codes of a telegram into words. Media and units without an entry come out in
 * hexadecimal, so an unknown code still gives a text instead of an error.
 */
#include "texts.hpp"

#include "quorin/bytes/bytes.hpp"

namespace quorin::mbus {
namespace {

// The codes from `first` to `last` count up the unit's exponent, where it has one.
struct Quantity {
  int first;
  // Inclusive; the ranges do not overlap, so the order of the table does not matter.
  int last;
  const char* name;
  // Without a unit the name is the whole text, and the exponent is not used.
  const char* unit = nullptr;
  // The exponent of the first code in the range.
  int exponent = 0;
};

// 0x100 stands for the extension table behind VIF FD.
constexpr Quantity kQuantities[] = {
    {0x00, 0x07, "Energy", "Wh", -3},
    {0x08, 0x0F, "Energy", "J", 0},
    {0x10, 0x17, "Volume", "m^3", -6},
    {0x18, 0x1F, "Mass", "kg", -3},
    {0x20, 0x23, "On time"},
    {0x24, 0x27, "Operating time"},
    {0x28, 0x2F, "Power", "W", -3},
    {0x30, 0x37, "Power", "J/h", 0},
    {0x38, 0x3F, "Volume flow", "m^3/h", -6},
    {0x40, 0x47, "Volume flow", "m^3/min", -7},
    {0x48, 0x4F, "Volume flow", "m^3/s", -9},
    {0x50, 0x57, "Mass flow", "kg/h", -3},
    {0x58, 0x5B, "Flow temperature", "deg C", -3},
    {0x5C, 0x5F, "Return temperature", "deg C", -3},
    {0x60, 0x63, "Temperature difference", "K", -3},
    {0x64, 0x67, "External temperature", "deg C", -3},
    {0x68, 0x6B, "Pressure", "bar", -3},
    {0x6C, 0x6C, "Date"},
    {0x6D, 0x6D, "Date and time"},
    {0x6E, 0x6E, "Heat cost allocator units"},
    {0x70, 0x73, "Averaging duration"},
    {0x74, 0x77, "Actuality duration"},
    {0x78, 0x78, "Fabrication number"},
    {0x79, 0x79, "Identification"},
    {0x7A, 0x7A, "Bus address"},
    {0x7F, 0x7F, "Manufacturer specific"},
    {0x117, 0x117, "Error flags"},
    {0x140, 0x14F, "Voltage", "V", -9},
    {0x150, 0x15F, "Current", "A", -12},
};

}  // namespace

std::string ManufacturerText(std::uint16_t code) {
  // Each letter takes five bits and counts from 1 for A, which is why '@', the character before A,
  // is added. The code 0x0443 gives 1, 2 and 3, so "ABC".
  const auto letter = [code](int shift) { return static_cast<char>('@' + (code >> shift & 0x1F)); };
  return {letter(10), letter(5), letter(0)};
}

std::string MediumText(std::uint8_t code) {
  constexpr const char* kMedia[] = {"Other",     "Oil",   "Electricity",        "Gas", "Heat", "Steam",
                                    "Hot water", "Water", "Heat cost allocator"};
  return code < std::size(kMedia) ? kMedia[code] : "Medium " + ToHex(Bytes{code});
}

std::string UnitText(std::uint8_t vif, std::uint8_t first_vife) {
  const int code = vif == 0xFD ? 0x100 | (first_vife & 0x7F) : vif & 0x7F;
  for (const Quantity& quantity : kQuantities) {
    if (code < quantity.first || code > quantity.last) continue;
    if (quantity.unit == nullptr) return quantity.name;
    // VIF 0x13 is the fourth code from 0x10, so -6 + 3 gives "Volume (1e-3 m^3)". The bytes FD 48
    // make 0x148 and give "Voltage (1e-1 V)".
    const int exponent = quantity.exponent + code - quantity.first;
    return std::string(quantity.name) + " (1e" + std::to_string(exponent) + " " + quantity.unit + ")";
  }
  return "VIF " + ToHex(vif & 0x80 ? Bytes{vif, first_vife} : Bytes{vif}, " ");
}

}  // namespace quorin::mbus
