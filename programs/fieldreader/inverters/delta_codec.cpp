#include "inverters/delta_codec.hpp"

#include <algorithm>

#include "inverters/validate_crc.hpp"
#include "quorin/bytes/checksum.hpp"
#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"

namespace quorin::delta {
namespace {

constexpr std::uint8_t kStx = 0x02;
constexpr std::uint8_t kEtx = 0x03;
constexpr std::uint8_t kEnq = 0x05;
constexpr std::uint8_t kNak = 0x15;
constexpr std::size_t kShortestReply = 9;

}  // namespace

Bytes CreateTelegram(std::uint8_t address, ByteView request) {
  if (request.size() < 2 || request.size() > 0xFF) throw std::length_error("a request has 2 to 255 bytes");
  ByteWriter body;
  body.U8(kEnq).U8(address).U8(static_cast<std::uint8_t>(request.size())).Append(request);
  return ByteWriter().U8(kStx).Append(body.bytes()).U16Le(checksum::Crc16Arc(body.bytes())).U8(kEtx).Release();
}

Response ParseResponse(ByteView reply) {
  if (reply.size() < kShortestReply) throw DecodeError("Telegram is incomplete.");
  ByteReader in(reply);
  if (in.U8() != kStx) throw DecodeError("No start byte found.");
  const ByteView covered = in.Take(in.remaining() - 3);
  protocols::ValidateCrc(checksum::Crc16Arc(covered), in.U16Le());

  ByteReader body(covered);
  Response response;
  response.nak = body.U8() == kNak;
  response.address = body.U8();
  const std::size_t length = body.U8();
  body.Skip(2);
  // The length may count the command and the sub-command, as that of a request does.
  response.data = ToBytes(body.Take(std::min(length, body.remaining())));
  return response;
}

}  // namespace quorin::delta
