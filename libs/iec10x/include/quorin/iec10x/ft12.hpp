#pragma once

#include <optional>

#include "quorin/bytes/bytes.hpp"

// The FT1.2 link layer, which IEC 60870-5-101 and -103 share.
namespace quorin::iec10x {

struct ControlOctet {
  std::uint8_t octet = 0;

  int function_code() const { return octet & 0x0F; }
  bool prm() const { return octet & 0x40; }  // sent by the primary station

  // The same two bits, from the primary and from the secondary station.
  bool fcb() const { return octet & 0x20; }
  bool fcv() const { return octet & 0x10; }
  bool acd() const { return fcb(); }
  bool dfc() const { return fcv(); }
};

template <typename Function>
struct RequestControlFieldBase : ControlOctet {
  static constexpr std::uint8_t Make(Function function, bool fcb = false, bool fcv = false) {
    return static_cast<std::uint8_t>(0x40 | fcb << 5 | fcv << 4 | static_cast<int>(function));
  }
  Function function() const { return static_cast<Function>(function_code()); }
};

template <typename Function>
struct ResponseControlFieldBase : ControlOctet {
  static constexpr std::uint8_t Make(Function function, bool acd = false, bool dfc = false) {
    return static_cast<std::uint8_t>(acd << 5 | dfc << 4 | static_cast<int>(function));
  }
  Function function() const { return static_cast<Function>(function_code()); }
};

namespace ft12 {

inline constexpr std::uint8_t kStartFixed = 0x10;
inline constexpr std::uint8_t kStartVariable = 0x68;
inline constexpr std::uint8_t kSingleAck = 0xE5;
inline constexpr std::uint8_t kSingleNack = 0xA2;
inline constexpr std::uint8_t kStop = 0x16;

// The octets of a variable frame before its control field, and all those that its length octet does not count.
inline constexpr std::size_t kVariableHeader = 4;
inline constexpr std::size_t kVariableOverhead = 6;

// The length of the frame that the bytes begin, as soon as they tell. Throws DecodeError if they begin none.
std::optional<std::size_t> FrameLength(ByteView bytes, std::size_t link_address_size);

// The frame round a body that runs from the control field on. Over 255 octets throw std::length_error.
Bytes FixedFrame(ByteView body);
Bytes VariableFrame(ByteView body);

}  // namespace ft12
}  // namespace quorin::iec10x
