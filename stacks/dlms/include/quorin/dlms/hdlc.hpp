#pragma once

#include <optional>

#include "quorin/bytes/bytes.hpp"

// HDLC frames of format type 3 (IEC 62056-46). They are delimited by their length; nothing is stuffed.
namespace quorin::dlms::hdlc {

inline constexpr std::uint8_t kFlag = 0x7E;
inline constexpr std::size_t kLargestFrame = 0x7FF + 2;

// Control bytes with the poll/final bit set and no sequence number.
inline constexpr std::uint8_t kFinal = 0x10;
inline constexpr std::uint8_t kRr = 0x11;
inline constexpr std::uint8_t kUi = 0x13;
inline constexpr std::uint8_t kDm = 0x1F;
inline constexpr std::uint8_t kDisc = 0x53;
inline constexpr std::uint8_t kUa = 0x73;
inline constexpr std::uint8_t kSnrm = 0x93;
inline constexpr std::uint8_t kFrmr = 0x97;

struct Address {
  // In as few bytes as hold it.
  static Address Of(std::uint32_t value) { return {value, value < 0x80 ? 1u : value < 0x4000 ? 2u : 4u}; }

  // Whether a station that calls itself `other` is the one meant. It may use another width than we do.
  bool Covers(Address other) const;

  std::uint32_t value = 0;
  unsigned size = 1;
};

struct Frame {
  Address destination;
  Address source;
  std::uint8_t control = 0;
  bool segmented = false;
  Bytes information;
};

Bytes Encode(const Frame& frame);

// Removes the first good frame from the buffer, with any noise and damaged frames before it.
std::optional<Frame> TakeFrame(Bytes& buffer);

// The longest information field that the sender of a UA accepts.
std::size_t ReceiveLimitOf(ByteView ua_information);

}  // namespace quorin::dlms::hdlc
