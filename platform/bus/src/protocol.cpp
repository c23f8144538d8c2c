#include "quorin/bus/protocol.hpp"

#include "counted.hpp"

namespace quorin::bus {
namespace {

Bytes Packet(const ByteWriter& body) {
  ByteWriter out;
  WriteCounted(out, body.bytes(), kPacketHeader);
  return out.Release();
}

}  // namespace

Bytes Encode(const Request& request) {
  ByteWriter body;
  body.U32Be(request.object);
  WriteCounted(body, AsBytes(request.name), 1);
  request.arguments.Write(body);
  return Packet(body);
}

Bytes Encode(const Outcome& outcome) {
  ByteWriter body;
  body.U8(static_cast<std::uint8_t>(outcome.status)).U8(outcome.reply.has_value());
  if (outcome.reply) outcome.reply->Write(body);
  return Packet(body);
}

std::size_t BodyLength(ByteView header) { return ByteReader(header).U16Be(); }

Request DecodeRequest(ByteView body) {
  ByteReader in(body);
  return {in.U32Be(), std::string(AsText(ReadCounted(in, 1))), Message::Read(in)};
}

Outcome DecodeOutcome(ByteView body) {
  ByteReader in(body);
  Outcome outcome{static_cast<Status>(in.U8())};
  if (in.U8() != 0) outcome.reply = Message::Read(in);
  return outcome;
}

}  // namespace quorin::bus
