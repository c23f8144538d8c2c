#include "inverters/aurora_codec.hpp"

#include "quorin/bytes/checksum.hpp"
#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"

namespace quorin::aurora {

Bytes EncodeRequest(const Request& request) {
  ByteWriter out;
  out.U8(request.address).U8(request.command).U8(request.first).U8(request.second).U32Be(0);
  return out.U16Le(checksum::Crc16X25(out.bytes())).Release();
}

Bytes DecodeReply(ByteView reply, bool test_state) {
  if (reply.size() < kReplySize) throw DecodeError("Incomplete response!");
  ByteReader in(reply);
  const ByteView data = in.Take(6);
  if (in.U16Le() != checksum::Crc16X25(data)) throw DecodeError("Response has invalid checksum!");
  if (test_state && data.front() != 0) throw DecodeError("Returned state: " + std::to_string(data.front()));
  return ToBytes(data);
}

}  // namespace quorin::aurora
