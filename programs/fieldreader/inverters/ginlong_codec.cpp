#include "inverters/ginlong_codec.hpp"

#include <cstdio>

#include "quorin/bytes/checksum.hpp"
#include "quorin/bytes/reader.hpp"

namespace quorin::ginlong {
namespace {

constexpr std::uint8_t kReadData = 0xA1;
constexpr std::size_t kBlockSize = 50;

// These offsets beyond the block stand for the products of its first and its second pair of words.
constexpr unsigned kFirstProduct = 100;
constexpr unsigned kSecondProduct = 102;

// The last data byte is not summed.
std::uint8_t Checksum(ByteView frame) { return checksum::Sum8(frame.subspan(1, kFrameSize - 3)); }

}  // namespace

Bytes EncodeRequest(std::uint8_t address) {
  Bytes request{kStart, address, kReadData};
  request.resize(kFrameSize);
  request.back() = Checksum(request);
  return request;
}

std::optional<Bytes> DecodeReply(ByteView reply, std::uint8_t address) {
  if (reply.size() != kFrameSize || reply.back() != Checksum(reply)) return std::nullopt;
  ByteReader in(reply);
  if (in.U8() != kStart || in.U8() != address || in.U8() != kReadData) return std::nullopt;
  in.Skip(1);
  return ToBytes(in.Take(kBlockSize));
}

std::optional<std::int32_t> GetParam(ByteView block, const std::string& todo) {
  unsigned offset = 0;
  unsigned count = 0;
  if (std::sscanf(todo.c_str(), "A1|%X|%X", &offset, &count) != 2 || count == 0) return std::nullopt;

  ByteReader in(block);
  if ((offset == kFirstProduct || offset == kSecondProduct) && count == 2) {
    in.Skip(offset == kFirstProduct ? 0 : 4);
    const std::uint32_t factor = in.U16Le();
    return static_cast<std::int32_t>(factor * in.U16Le());
  }
  if (offset > block.size() || count > block.size() - offset) return std::nullopt;
  in.Skip(offset);
  std::uint32_t value = 0;
  for (unsigned i = 0; i < count; ++i) value |= std::uint32_t{in.U8()} << (i % 4 * 8);
  return static_cast<std::int32_t>(value);
}

}  // namespace quorin::ginlong
