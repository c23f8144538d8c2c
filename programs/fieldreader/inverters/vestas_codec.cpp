#include "inverters/vestas_codec.hpp"

#include "quorin/bytes/checksum.hpp"
#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"
#include "quorin/log/log.hpp"

namespace quorin::vestas {
namespace {

constexpr std::uint8_t kPreamble[] = {0xE5, 0xA7, 0xCD};

}  // namespace

Bytes Vestas::CreateRequest(ByteView payload) const {
  if (payload.size() > 0xFF) throw std::runtime_error("Request is too long");
  ByteWriter body;
  body.U8(master).U8(slave).U8(static_cast<std::uint8_t>(payload.size())).Append(payload);
  return ByteWriter().Append(kPreamble).Append(body.bytes()).U16Be(checksum::Sum16(body.bytes())).Release();
}

// A reply holds one byte more than its length says, and then the sum.
std::size_t Vestas::RestSize(ByteView header) { return ByteReader(header).Peek(kHeaderSize - 1) + 1 + 2; }

Bytes Vestas::ParseReply(ByteView reply) const {
  const std::size_t size = kHeaderSize + RestSize(reply);
  if (reply.size() < size) throw DecodeError("Failed to read data");
  ByteReader in(reply.first(size));
  in.Skip(sizeof kPreamble);
  const ByteView summed = in.Take(in.remaining() - 2);
  if (in.U16Be() != checksum::Sum16(summed)) throw DecodeError("Invalid CRC");

  ByteReader body(summed);
  const int source = body.U8();
  const int destination = body.U8();
  body.Skip(1);
  QLOG_DEBUG(kPrefix) << "Source address: " << std::hex << source;
  QLOG_DEBUG(kPrefix) << "Destination address: " << std::hex << destination;
  if (source != slave || destination != master) throw DecodeError("Invalid device address");
  return ToBytes(body.Rest());
}

}  // namespace quorin::vestas
