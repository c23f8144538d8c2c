#pragma once

#include "quorin/bytes/bytes.hpp"

// The check sums of the field protocols. The CRCs go by their catalogue names.
namespace quorin::checksum {

std::uint8_t Sum8(ByteView bytes);
std::uint16_t Sum16(ByteView bytes);
std::uint8_t Xor8(ByteView bytes);

// The two's complement of Sum8, as in Modbus ASCII.
std::uint8_t Lrc(ByteView bytes);

std::uint16_t Crc16Modbus(ByteView bytes);
std::uint16_t Crc16Arc(ByteView bytes);
std::uint16_t Crc16Dnp(ByteView bytes);
std::uint16_t Crc16Genibus(ByteView bytes);

// The frame check of HDLC and PPP.
std::uint16_t Crc16X25(ByteView bytes);

}  // namespace quorin::checksum
