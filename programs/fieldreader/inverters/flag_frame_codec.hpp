#pragma once

#include "quorin/bytes/bytes.hpp"

// The HDLC-like frame of SMA-NET and ComLynx: 7E FF 03, the content, the FCS with its low byte first, 7E. Between the
// flags, 7E and 7D travel as 7D 5E and 7D 5D.
namespace quorin::flag_frame {

inline constexpr std::uint8_t kFlag = 0x7E;
inline constexpr std::size_t kHeadSize = 3;
inline constexpr std::size_t kTailSize = 3;

// The wire bytes of a frame with this content.
Bytes Wrap(ByteView content);

enum class Escapes {
  kAnyByte,
  kFlagAndEscape,  // a 7D before any other byte stays as it is
};

// Undoes the escapes between the first and the last byte.
Bytes DestuffBytes(ByteView wire, Escapes escapes);

struct Fcs {
  std::uint16_t received;
  std::uint16_t calculated;
};

// Of a destuffed frame, flags included.
Fcs ReadFcs(ByteView frame);

}  // namespace quorin::flag_frame
