#pragma once

#include "quorin/bytes/bytes.hpp"

namespace quorin::delta {

// The request is the command, the sub-command and any data. Throws std::length_error when it does not fit a telegram.
Bytes CreateTelegram(std::uint8_t address, ByteView request);

struct Response {
  bool nak = false;
  std::uint8_t address = 0;
  Bytes data;  // what follows the sub-command
};

// Throws DecodeError.
Response ParseResponse(ByteView reply);

}  // namespace quorin::delta
