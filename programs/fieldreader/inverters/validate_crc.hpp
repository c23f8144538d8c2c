#pragma once

#include <sstream>

#include "quorin/bytes/bytes.hpp"

namespace quorin::protocols {

// Throws DecodeError, with both numbers, when they differ.
inline void ValidateCrc(std::uint16_t calculated, std::uint16_t received) {
  if (calculated == received) return;
  std::ostringstream text;
  text << std::hex << "CRC is incorrect. Expected: " << calculated << ", got: " << received;
  throw DecodeError(text.str());
}

}  // namespace quorin::protocols
