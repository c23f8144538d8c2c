#include "inverters/vbus_codec.hpp"

#include "quorin/bytes/checksum.hpp"
#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"
#include "quorin/log/log.hpp"

namespace quorin::vbus {
namespace {

constexpr std::uint8_t kVersion = 0x10;
constexpr std::size_t kHeaderSize = 10;
constexpr std::size_t kFrameSize = 6;
constexpr std::size_t kBytesPerFrame = 4;

std::uint8_t CrcCalculate(ByteView bytes) { return (0x7F - checksum::Sum8(bytes)) & 0x7F; }

bool EndsWithItsCrc(ByteView bytes) { return bytes.back() == CrcCalculate(bytes.first(bytes.size() - 1)); }

// Only the sync byte may have bit 7 set, so those of the data travel in a fifth byte.
Bytes AddSeptett(ByteView data) {
  Bytes frame(kBytesPerFrame + 1);
  for (std::size_t i = 0; i < data.size(); ++i) {
    frame[i] = data[i] & 0x7F;
    frame.back() |= (data[i] >> 7) << i;
  }
  return frame;
}

void RemoveSeptett(ByteView frame, Bytes& payload) {
  const std::uint8_t septet = frame[kBytesPerFrame];
  for (std::size_t i = 0; i < kBytesPerFrame; ++i) payload.push_back((frame[i] & 0x7F) | (septet >> i & 1) << 7);
}

std::nullopt_t Refuse(const char* reason) {
  QLOG_WARN(kPrefix) << reason;
  return std::nullopt;
}

}  // namespace

std::optional<VbusMessageV1> VbusMessageV1::ParseAll(ByteView bytes) {
  if (bytes.size() < kHeaderSize) return Refuse("Not enough data");
  ByteReader in(bytes);
  in.Skip(1);
  const ByteView header_bytes = in.Take(kHeaderSize - 1);

  ByteReader header(header_bytes);
  VbusMessageV1 message;
  message.destination_address = header.U16Le();
  message.source_address = header.U16Le();
  if (const int version = header.U8(); version != kVersion) {
    QLOG_DEBUG(kPrefix) << "Expected protocol version 1, got 0x" << std::hex << version;
    return std::nullopt;
  }
  if (!EndsWithItsCrc(header_bytes)) return Refuse("Header CRC mismatch");
  message.command = header.U16Le();

  for (int frames = header.U8(); frames > 0; --frames) {
    if (in.remaining() < kFrameSize) return Refuse("Incorrect payload size");
    const ByteView frame = in.Take(kFrameSize);
    if (!EndsWithItsCrc(frame)) return Refuse("Payload CRC mismatch");
    RemoveSeptett(frame, message.payload);
  }
  return message;
}

Bytes VbusMessageV1::GenerateMessage() const {
  ByteWriter header;
  header.U16Le(destination_address).U16Le(source_address).U8(kVersion).U16Le(command);
  header.U8(static_cast<std::uint8_t>((payload.size() + kBytesPerFrame - 1) / kBytesPerFrame));

  ByteWriter out;
  out.U8(kSync).Append(header.bytes()).U8(CrcCalculate(header.bytes()));
  for (ByteReader in(payload); !in.empty();) {
    const Bytes frame = AddSeptett(in.Take(std::min(kBytesPerFrame, in.remaining())));
    out.Append(frame).U8(CrcCalculate(frame));
  }
  return out.Release();
}

double VbusMessageV1::GetValue(const protocols::ByteRange& range) const {
  const ByteView bytes = range.Of(payload);
  if (bytes.empty()) throw std::runtime_error("Impossible values given");
  const std::uint64_t value = ByteReader(bytes).UintLe(bytes.size());
  return static_cast<double>(range.mask.value_or(0) != 0 ? value & *range.mask : value);
}

}  // namespace quorin::vbus
