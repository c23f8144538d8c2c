#pragma once

#include <optional>

#include "quorin/bytes/bytes.hpp"

namespace quorin::ginlong {

inline constexpr std::uint8_t kStart = 0x7E;
inline constexpr std::size_t kFrameSize = 55;

Bytes EncodeRequest(std::uint8_t address);

// The 50-byte data block of a good reply from that address.
std::optional<Bytes> DecodeReply(ByteView reply, std::uint8_t address);

// The value that "A1|offset|count", in hexadecimal, names in a data block.
std::optional<std::int32_t> GetParam(ByteView block, const std::string& todo);

}  // namespace quorin::ginlong
