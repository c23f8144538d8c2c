#include "inverters/kostal_codec.hpp"

#include <algorithm>

#include "quorin/bytes/checksum.hpp"
#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"

namespace quorin::kostal {
namespace {

constexpr std::uint8_t kSignature[] = {0x62, 0xDF, 0xA0};
constexpr std::size_t kHeaderSize = 5;

}  // namespace

Bytes CobsEncode(ByteView data) {
  Bytes wire{1};
  std::size_t code_at = 0;
  for (const std::uint8_t byte : data) {
    if (byte == 0) code_at = wire.size();
    wire.push_back(byte);
    ++wire[code_at];
  }
  wire.push_back(0);
  return wire;
}

Bytes CobsDecode(ByteView wire) {
  const auto delimiter = std::find(wire.begin(), wire.end(), 0);
  if (delimiter == wire.end()) return {};
  ByteWriter out;
  for (ByteReader in({wire.begin(), delimiter}); !in.empty();) {
    const std::size_t code = in.U8();
    if (code - 1 > in.remaining()) return {};
    out.Append(in.Take(code - 1));
    if (code != 0xFF && !in.empty()) out.U8(0);
  }
  return out.Release();
}

Bytes EncodeRequest(std::uint8_t address, const Parameter& parameter) {
  ByteWriter out;
  out.Append(kSignature).U8(address).U8(0x00).U8(0xF0).U32Le(parameter.identifier);
  return CobsEncode(out.U8(checksum::Lrc(out.bytes())).bytes());
}

Bytes DecodeReply(ByteView wire) {
  if (wire.size() < 9) throw DecodeError("Incomplete response!");
  if (wire.back() != 0) throw DecodeError("Response not ending with 0x00");
  const Bytes reply = CobsDecode(wire);
  if (reply.size() < kHeaderSize + 2) throw DecodeError("COBS decode error");
  // A reply need not repeat the whole signature.
  if (std::equal(std::begin(kSignature), std::end(kSignature), reply.begin(), std::not_equal_to())) {
    throw DecodeError("Invalid response header!");
  }
  if (checksum::Sum8(reply) != 0) throw DecodeError("Checksum error!");
  return {reply.rbegin() + 1, reply.rend() - kHeaderSize};
}

double DecodeValue(DataType type, ByteView payload) {
  const bool wide = type == DataType::kUnsigned32 || type == DataType::kFloat;
  if (payload.size() != (wide ? 4 : 1)) throw DecodeError("Response size is invalid");
  ByteReader in(payload);
  switch (type) {
    case DataType::kUnsigned32:
      return in.U32Be();
    case DataType::kUnsigned8:
      return in.U8();
    case DataType::kBool:
      return in.U8() != 0;
    case DataType::kFloat:
      return in.F32Be();
  }
  throw DecodeError("Unknown request data type");
}

}  // namespace quorin::kostal
