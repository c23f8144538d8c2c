/*
 * Computes sums by folding the bytes in an unsigned int and cutting the result to width, and CRCs
 * through boost::crc; no state is kept between calls, so one view must hold all the bytes covered.
 */
#include "quorin/bytes/checksum.hpp"

#include <boost/crc.hpp>
#include <functional>
#include <numeric>

namespace quorin::checksum {
namespace {

// The polynomial is given most significant bit first, though the bits are processed reflected:
// 0x8005 here is the 0xA001 of right-shifting code.
template <std::uint16_t kPolynomial, std::uint16_t kInitial, std::uint16_t kFinalXor>
std::uint16_t ReflectedCrc16(ByteView bytes) {
  return boost::crc<16, kPolynomial, kInitial, kFinalXor, true, true>(bytes.data(), bytes.size());
}

}  // namespace

std::uint8_t Sum8(ByteView bytes) { return static_cast<std::uint8_t>(Sum16(bytes)); }

std::uint16_t Sum16(ByteView bytes) {
  return static_cast<std::uint16_t>(std::accumulate(bytes.begin(), bytes.end(), 0U));
}

std::uint8_t Xor8(ByteView bytes) {
  return static_cast<std::uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0U, std::bit_xor<>()));
}

// Bytes and their Lrc add up to 0 modulo 256: 01 03 sums to 4, giving 0xFC.
std::uint8_t Lrc(ByteView bytes) { return static_cast<std::uint8_t>(-Sum8(bytes)); }

std::uint16_t Crc16Modbus(ByteView bytes) { return ReflectedCrc16<0x8005, 0xFFFF, 0>(bytes); }
std::uint16_t Crc16Arc(ByteView bytes) { return ReflectedCrc16<0x8005, 0, 0>(bytes); }
std::uint16_t Crc16Dnp(ByteView bytes) { return ReflectedCrc16<0x3D65, 0, 0xFFFF>(bytes); }
std::uint16_t Crc16X25(ByteView bytes) { return ReflectedCrc16<0x1021, 0xFFFF, 0xFFFF>(bytes); }

std::uint16_t Crc16Genibus(ByteView bytes) {
  return boost::crc<16, 0x1021, 0xFFFF, 0xFFFF, false, false>(bytes.data(), bytes.size());
}

}  // namespace quorin::checksum
