#include "meters/elgama/frame_codec.hpp"

#include <algorithm>
#include <cmath>

#include "quorin/bytes/checksum.hpp"
#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"

namespace quorin::elgama {
namespace {

constexpr std::size_t kIdSize = 6;
constexpr std::size_t kStatusOffset = 8;
constexpr std::uint8_t kMasterId = 0;
constexpr std::uint8_t kRequest = 1;
constexpr std::uint8_t kData = 2;

ByteReader At(ByteView data, std::size_t offset) {
  ByteReader in(data);
  in.Skip(offset);
  return in;
}

void CheckLength(ByteView frame) {
  if (frame.empty()) throw ProtocolError(-5, "No data received!");
  if (frame.front() < kOverhead || frame.size() != frame.front()) {
    throw ProtocolError(-18, "Incomplete data or garbage received!");
  }
}

}  // namespace

Bytes EncodeRequest(std::int64_t meter_id, std::uint32_t code, std::size_t code_size) {
  code_size = std::min(code_size, 255 - kOverhead);
  ByteWriter out;
  out.UintLe(code_size + kOverhead, 1);
  auto digits = static_cast<std::uint64_t>(meter_id);
  for (std::size_t i = 0; i < kIdSize; ++i, digits /= 100) out.UintLe(digits / 10 % 10 << 4 | digits % 10, 1);
  out.U8(kMasterId).U8(kRequest);
  for (std::size_t i = 0; i < code_size; ++i, code >>= 8) out.UintLe(code, 1);
  return out.U16Le(checksum::Crc16Arc(out.bytes())).Release();
}

bool IsEcho(ByteView frame) {
  CheckLength(frame);
  return frame[kStatusOffset] == kRequest;
}

Bytes DecodeAnswer(ByteView frame, std::int64_t meter_id) {
  CheckLength(frame);
  const ByteView checked = frame.first(frame.size() - 2);
  if (HEXtoUINT16(frame, checked.size()) != checksum::Crc16Arc(checked)) throw ProtocolError(-6, "CRC16 Mismatch!");
  if (HEXtoElgamaINT(frame, 1, kIdSize) != meter_id) throw ProtocolError(-7, "Meter id mismatch!");
  ByteReader in = At(checked, 1 + kIdSize);
  if (in.U8() != kMasterId) throw ProtocolError(-8, "Wrong returned master id!");
  if (const std::uint8_t status = in.U8(); status != kData) throw ProtocolError(status, "Meter returned error case!");
  return ToBytes(in.Rest());
}

std::int64_t HEXtoElgamaINT(ByteView data, std::size_t offset, std::size_t count) {
  const ByteView bytes = At(data, offset).Take(count);
  std::int64_t value = 0;
  for (auto byte = bytes.rbegin(); byte != bytes.rend(); ++byte) {
    // A digit above 9 ends the number of its byte.
    const int high = *byte >> 4, low = *byte & 0x0F;
    value = value * 100 + (high > 9 ? 0 : low > 9 ? high : high * 10 + low);
  }
  return value;
}

std::int16_t HEXtoINT16(ByteView data, std::size_t offset) { return At(data, offset).I16Le(); }
std::uint16_t HEXtoUINT16(ByteView data, std::size_t offset) { return At(data, offset).U16Le(); }
std::uint32_t HEXtoUINT32(ByteView data, std::size_t offset) { return At(data, offset).U32Le(); }
float HEXtoFloat(ByteView data, std::size_t offset) { return At(data, offset).F32Le(); }

std::uint32_t HEXtoUINT24(ByteView data, std::size_t offset) {
  return static_cast<std::uint32_t>(At(data, offset).UintLe(3));
}

float HEXtoElgamaFloat(ByteView data, std::size_t offset) {
  const std::uint32_t bits = HEXtoUINT32(data, offset);
  return std::bit_cast<float>(bits >> 24 << 23 | (bits & 0x7FFFFF));
}

float HEXtoElgamaKOEF64(ByteView data, std::size_t offset) {
  ByteReader in = At(data, offset);
  const double number = static_cast<double>(in.UintLe(6)) / 0x1p32;
  const int places = in.U8();
  const std::size_t prefix = std::string_view(" kMG").find(static_cast<char>(in.U8()));
  const int exponent = prefix == std::string_view::npos ? 0 : 3 * static_cast<int>(prefix) - places;
  return static_cast<float>(number * std::pow(10.0, exponent));
}

std::int64_t HEXtoTime(ByteView data, std::size_t offset, const std::tm& now) {
  const std::uint32_t packed = HEXtoUINT32(data, offset);
  const auto bits = [packed](int shift, std::uint32_t mask) { return static_cast<int>(packed >> shift & mask); };
  // A field out of its range is no date that the meter keeps: what mktime would make of it is a wrong time. So is a
  // day beyond the end of its month, which mktime moves into the next.
  const int month = bits(21, 0x0F), year = 2000 + bits(25, 0x7F);
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || bits(16, 0x1F) < 1 || bits(16, 0x1F) > kDays[month - 1] + (month == 2 && leap) ||
      bits(11, 0x1F) > 23 || bits(5, 0x3F) > 59 || bits(0, 0x1F) > 29) {
    return 0;
  }
  std::tm time{};
  time.tm_sec = bits(0, 0x1F) * 2;
  time.tm_min = bits(5, 0x3F);
  time.tm_hour = bits(11, 0x1F);
  time.tm_mday = bits(16, 0x1F);
  time.tm_mon = bits(21, 0x0F) - 1;
  time.tm_year = 100 + bits(25, 0x7F);
  time.tm_isdst = now.tm_isdst;
  return std::max<std::int64_t>(std::mktime(&time), 0);
}

}  // namespace quorin::elgama
