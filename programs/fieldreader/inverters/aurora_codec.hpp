#pragma once

#include "quorin/bytes/bytes.hpp"

namespace quorin::aurora {

inline constexpr std::size_t kReplySize = 8;

enum Command : std::uint8_t {
  kStates = 50,
  kPartNumber = 52,
  kVersion = 58,
  kDsp = 59,
  kEnergy10Sec = 76,
  kCumulatedEnergy = 78,
  kLastAlarms = 86,
};

struct Request {
  std::uint8_t address = 0;
  Command command{};
  std::uint8_t first = 0;
  std::uint8_t second = 0;
};

Bytes EncodeRequest(const Request& request);

// The six bytes before the CRC. With `test_state`, the first of them must be 0. Throws DecodeError.
Bytes DecodeReply(ByteView reply, bool test_state);

}  // namespace quorin::aurora
