#include "quorin/dnp3/link.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

#include "names.hpp"
#include "quorin/bytes/checksum.hpp"
#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"

namespace quorin::dnp3 {
namespace {

constexpr std::uint16_t kStart = 0x0564;
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kBlockSize = 16;
constexpr std::size_t kCrcSize = 2;
constexpr std::size_t kCountedHeader = 5;  // the length counts the control byte and both addresses

constexpr std::uint8_t kDir = 0x80;
constexpr std::uint8_t kFcb = 0x20;
constexpr std::uint8_t kFcv = 0x10;
constexpr std::uint8_t kFunctionBits = 0x4F;

constexpr Name kFunctionNames[] = {
    {0x00, "ACK"},
    {0x01, "NACK"},
    {0x0B, "LINK_STATUS"},
    {0x0F, "NOT_SUPPORTED"},
    {0x40, "RESET_LINK"},
    {0x42, "TEST_LINK"},
    {0x43, "CONFIRMED_USER_DATA"},
    {0x44, "UNCONFIRMED_USER_DATA"},
    {0x49, "REQUEST_LINK_STATUS"},
};

// A block and its CRC are one object, whose room is checked once. `Size` is fixed for the blocks of full size, so that
// their copy is a few stores.
template <std::size_t Size>
void WriteBlock(SpanWriter& out, std::span<const std::uint8_t, Size> block) {
  ObjectWriter sealed = out.Object(block.size() + kCrcSize);
  const ByteSpan copy = sealed.Take(block.size());
  std::memcpy(copy.data(), block.data(), block.size());
  sealed.U16Le(checksum::Crc16Dnp(copy));
}

enum class Parse { kFrame, kIncomplete, kJunk };

Parse ReadBlock(ByteReader& in, std::size_t size, ByteView& block) {
  if (in.remaining() < size + kCrcSize) return Parse::kIncomplete;
  block = in.Take(size);
  return in.U16Le() == checksum::Crc16Dnp(block) ? Parse::kFrame : Parse::kJunk;
}

// Each block is judged as soon as it is in, so that a frame cut short does not hide the ones behind it for long.
Parse ReadFrame(ByteReader& in, LinkFrame& frame) {
  if (in.remaining() < 2) return Parse::kIncomplete;
  if (ByteReader(in).U16Be() != kStart) return Parse::kJunk;
  ByteView block;
  if (const Parse result = ReadBlock(in, kHeaderSize, block); result != Parse::kFrame) return result;

  ByteReader header(block.subspan(2));
  const std::size_t length = header.U8();
  if (length < kCountedHeader) return Parse::kJunk;
  const std::uint8_t control = header.U8();
  frame.function = static_cast<LinkFunction>(control & kFunctionBits);
  frame.from_master = (control & kDir) != 0;
  frame.fcb = (control & kFcb) != 0;
  frame.fcv = (control & kFcv) != 0;
  frame.destination = header.U16Le();
  frame.source = header.U16Le();

  for (std::size_t left = length - kCountedHeader; left > 0; left -= block.size()) {
    if (const Parse result = ReadBlock(in, std::min(left, kBlockSize), block); result != Parse::kFrame) return result;
    frame.data.insert(frame.data.end(), block.begin(), block.end());
  }
  return Parse::kFrame;
}

}  // namespace

// Written in place: a response of many events leaves in many frames, and each block would otherwise be a buffer.
void AppendFrame(Bytes& out, const LinkFrame& frame, ByteView data) {
  if (data.size() > kMaxLinkData)
    throw std::length_error("Link frame data of " + std::to_string(data.size()) + " bytes");
  const std::size_t start = out.size();
  out.resize(start + FrameSize(data.size()));
  SpanWriter at(ByteSpan(out).subspan(start));
  std::array<std::uint8_t, kHeaderSize> header;
  SpanWriter(header)
      .U16Be(kStart)
      .U8(static_cast<std::uint8_t>(kCountedHeader + data.size()))
      .U8(static_cast<std::uint8_t>(static_cast<int>(frame.function) | (frame.from_master ? kDir : 0) |
                                    (frame.fcb ? kFcb : 0) | (frame.fcv ? kFcv : 0)))
      .U16Le(frame.destination)
      .U16Le(frame.source);
  WriteBlock(at, std::span<const std::uint8_t, kHeaderSize>(header));
  std::size_t done = 0;
  for (; data.size() - done >= kBlockSize; done += kBlockSize) WriteBlock(at, data.subspan(done).first<kBlockSize>());
  if (done < data.size()) WriteBlock(at, data.subspan(done));
}

Bytes EncodeFrame(const LinkFrame& frame) {
  Bytes out;
  AppendFrame(out, frame, frame.data);
  return out;
}

std::string Describe(const LinkFrame& frame) { return Describe(frame, frame.data.size()); }

std::string Describe(const LinkFrame& frame, std::size_t data_size) {
  return "Function: " + NameOf(frame.function, kFunctionNames) + " Dest: " + std::to_string(frame.destination) +
         " Source: " + std::to_string(frame.source) + " Length: " + std::to_string(data_size);
}

void LinkReader::Append(ByteView bytes) {
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(std::exchange(start_, 0)));
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<LinkFrame> LinkReader::Next() {
  for (;; ++start_, ++skipped_) {
    ByteReader in(ByteView(buffer_).subspan(start_));
    LinkFrame frame;
    const Parse result = ReadFrame(in, frame);
    if (result == Parse::kIncomplete) return std::nullopt;
    if (result == Parse::kFrame) {
      start_ += in.position();
      return frame;
    }
  }
}

std::size_t LinkReader::TakeSkipped() { return std::exchange(skipped_, 0); }

}  // namespace quorin::dnp3
