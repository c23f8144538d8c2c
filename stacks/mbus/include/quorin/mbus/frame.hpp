#pragma once

#include <optional>

#include "quorin/bytes/bytes.hpp"

// The frames of wired M-Bus (EN 13757-2).
namespace quorin::mbus {

// Control bytes, and their bits.
inline constexpr std::uint8_t kSndNke = 0x40;
inline constexpr std::uint8_t kSndUd = 0x53;
inline constexpr std::uint8_t kReqUd2 = 0x5B;
inline constexpr std::uint8_t kFcb = 0x20;
inline constexpr std::uint8_t kFromMaster = 0x40;

inline constexpr std::uint8_t kSelectedAddress = 253;
inline constexpr std::uint8_t kBroadcastAddress = 255;

// Eight digits of the id, the manufacturer's two bytes in wire order, the version and the medium.
inline constexpr std::size_t kSecondaryAddressSize = 16;

struct Frame {
  // A long frame without data is what the standard calls a control frame.
  enum class Type { kAck, kShort, kLong };

  bool FromMaster() const { return (control & kFromMaster) != 0; }

  Type type = Type::kAck;
  std::uint8_t control = 0;
  std::uint8_t address = 0;
  std::uint8_t control_information = 0;
  Bytes data;
  std::int64_t received_at = 0;  // seconds since the epoch, set by whoever reads the line
};

// Throws std::length_error for more than 252 bytes of data.
Bytes Pack(const Frame& frame);

// Returns how many more bytes it takes to get further, or 0 with the frame filled in. Throws DecodeError.
std::size_t Parse(ByteView bytes, Frame& frame);

// Selects the meters that match; F is the wildcard. Nothing for a mask that is not 16 hexadecimal digits.
std::optional<Frame> SelectionFrame(std::string_view mask);

// Of the meter that sent this answer. Throws DecodeError when it has no such header.
std::string SecondaryAddressOf(const Frame& frame);

}  // namespace quorin::mbus
