#pragma once

#include <optional>

#include "inverters/values_codec.hpp"

namespace quorin::vbus {

inline constexpr const char* kPrefix = "VBUS";
inline constexpr std::uint8_t kSync = 0xAA;

// A message of protocol version 1.0.
struct VbusMessageV1 {
  // The message with which the bytes begin; what follows it is ignored. Logs why there is none.
  static std::optional<VbusMessageV1> ParseAll(ByteView bytes);

  // The payload is filled up with zeros to whole frames of four bytes.
  Bytes GenerateMessage() const;

  // The unsigned little-endian number in a range of the payload. A mask of 0 is none. Throws for a bad range.
  double GetValue(const protocols::ByteRange& range) const;

  std::uint16_t destination_address = 0;
  std::uint16_t source_address = 0;
  std::uint16_t command = 0;
  Bytes payload;
};

}  // namespace quorin::vbus
