#include "quorin/iec10x/iec104_stream.hpp"

#include "quorin/iec10x/iec104_telegram.hpp"

namespace quorin::iec104 {

std::optional<std::size_t> ApduLength(ByteView bytes) {
  ByteReader in(bytes);
  if (!in.empty() && in.U8() != Telegram::FRAME_START) throw FramingError("Invalid start of frame");
  if (in.empty()) return std::nullopt;
  const std::size_t length = in.U8();
  if (length < 4) throw FramingError("Invalid length");
  return in.position() + length;
}

void ApduSplitter::Append(ByteView bytes) {
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(std::exchange(taken_, 0)));
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<Bytes> ApduSplitter::Next() {
  const ByteView waiting = ByteView(buffer_).subspan(taken_);
  const auto length = ApduLength(waiting);
  if (!length || *length > waiting.size()) return std::nullopt;
  taken_ += *length;
  return ToBytes(waiting.first(*length));
}

void ApduSplitter::Clear() { *this = {}; }

}  // namespace quorin::iec104
