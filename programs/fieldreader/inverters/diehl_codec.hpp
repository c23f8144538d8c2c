#pragma once

#include "quorin/bytes/bytes.hpp"

namespace quorin::diehl {

struct DiehlTelegram {
  std::uint32_t destination = 0;
  std::uint32_t source = 0;
  Bytes payload;
};

Bytes CreateTelegram(const DiehlTelegram& telegram);

// The bytes must be one telegram and nothing else. Throws DecodeError.
DiehlTelegram ParseResponse(ByteView reply);

// The seven fields of a serial number: "1.3.4.10.6.7.8".
std::string SerialNum2String(std::uint32_t serial);

}  // namespace quorin::diehl
