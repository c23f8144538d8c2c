#pragma once

#include "quorin/bytes/bytes.hpp"

namespace quorin::vestas {

inline constexpr const char* kPrefix = "VESTAS";

// The frames between one master and one slave.
struct Vestas {
  static constexpr std::size_t kHeaderSize = 6;

  // Throws for more than 255 bytes.
  Bytes CreateRequest(ByteView payload) const;

  // How many bytes follow a reply's header.
  static std::size_t RestSize(ByteView header);

  // The data of a reply. Throws DecodeError.
  Bytes ParseReply(ByteView reply) const;

  std::uint8_t master = 0;
  std::uint8_t slave = 0;
};

}  // namespace quorin::vestas
