#pragma once

#include <array>
#include <bit>
#include <cstdint>

// The pieces that information elements are made of, each as its octets on the wire. AsduConversion gives them meaning.
namespace quorin::iec10x {

template <typename Value, typename Bits>
struct LittleEndian {
  std::array<std::uint8_t, sizeof(Value)> octets{};

  Value get() const {
    Bits bits = 0;
    for (std::size_t i = octets.size(); i-- > 0;) bits = static_cast<Bits>(bits << 8 | octets[i]);
    return std::bit_cast<Value>(bits);
  }
  void set(Value value) {
    const auto bits = std::bit_cast<Bits>(value);
    for (std::size_t i = 0; i < octets.size(); ++i) octets[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
};

using le_int16_t = LittleEndian<std::int16_t, std::uint16_t>;
using le_uint32_t = LittleEndian<std::uint32_t, std::uint32_t>;
using le_float_t = LittleEndian<float, std::uint32_t>;

struct SingleOctet {
  static constexpr std::size_t size = 1;
  std::uint8_t octet = 0;
};

// Bits from the most significant down; '.' is reserved.
struct SIQ : SingleOctet {};  // IV NT SB BL . . . SPI
struct DIQ : SingleOctet {};  // IV NT SB BL . . DPI(2)
struct QDS : SingleOctet {};  // IV NT SB BL . . . OV
struct VTI : SingleOctet {};  // T value(7, signed)
struct QOS : SingleOctet {};  // S/E QL(7)
struct SCO : SingleOctet {};  // S/E QU(5) . SCS
struct DCO : SingleOctet {};  // S/E QU(5) DCS(2)
struct RCO : SingleOctet {};  // S/E QU(5) RCS(2)

struct BCR {
  le_uint32_t counter;     // signed
  std::uint8_t octet = 0;  // IV CA CY sequence(5)
};

}  // namespace quorin::iec10x
