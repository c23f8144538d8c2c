#include "inverters/diehl_codec.hpp"

#include <algorithm>

#include "inverters/validate_crc.hpp"
#include "quorin/bytes/checksum.hpp"
#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"

namespace quorin::diehl {
namespace {

constexpr std::uint8_t kDle = 0x10;
constexpr std::uint8_t kEtx = 0x03;
constexpr std::uint8_t kStart[] = {0x16, kDle, 0x02};

// Up to and including DLE ETX. A DLE takes the next byte with it, so a doubled one before a 03 is no end.
Bytes ReadBody(ByteReader& in) {
  Bytes body;
  while (true) {
    std::uint8_t byte = in.U8();
    if (byte == kDle && (byte = in.U8()) == kEtx) return body;
    body.push_back(byte);
  }
}

}  // namespace

Bytes CreateTelegram(const DiehlTelegram& telegram) {
  const Bytes body = ByteWriter().U32Be(telegram.destination).U32Be(telegram.source).Append(telegram.payload).Release();
  ByteWriter out;
  out.Append(kStart);
  for (const std::uint8_t byte : body) {
    if (byte == kDle) out.U8(kDle);
    out.U8(byte);
  }
  return out.U8(kDle).U8(kEtx).U16Be(checksum::Crc16Genibus(body)).Release();
}

DiehlTelegram ParseResponse(ByteView reply) {
  try {
    ByteReader in(reply);
    if (AsText(in.Take(sizeof kStart)) != AsText(kStart)) throw DecodeError("No start byte found.");
    const Bytes body = ReadBody(in);
    protocols::ValidateCrc(checksum::Crc16Genibus(body), in.U16Be());
    if (!in.empty()) throw DecodeError("Bytes after the end of the telegram.");

    ByteReader fields(body);
    return {fields.U32Be(), fields.U32Be(), ToBytes(fields.Rest())};
  } catch (const ShortBuffer&) {
    throw DecodeError("Telegram is incomplete.");
  }
}

std::string SerialNum2String(std::uint32_t serial) {
  std::string text;
  int shift = 32;
  for (const int width : {7, 5, 4, 5, 3, 4, 4}) {
    shift -= width;
    text += std::to_string(serial >> shift & ((1U << width) - 1));
    if (shift > 0) text += '.';
  }
  return text;
}

}  // namespace quorin::diehl
