#include "frame_assembler.hpp"

#include "log_prefix.hpp"

namespace quorin::iec103 {
namespace {

namespace ft12 = iec10x::ft12;

constexpr std::size_t kFixedLength = 5;

// Of the frame that at least five bytes begin; 0 if they begin none.
std::size_t FrameLength(ByteView bytes) {
  if (bytes[0] == ft12::kStartFixed) return kFixedLength;
  const bool variable = bytes[0] == ft12::kStartVariable && bytes[1] == bytes[2] && bytes[3] == ft12::kStartVariable;
  return variable ? bytes[1] + ft12::kVariableOverhead : 0;
}

}  // namespace

std::optional<Frame> FrameAssembler::Next() {
  if (buffer_.size() < kFixedLength) return std::nullopt;
  const std::size_t length = FrameLength(buffer_);
  if (length > buffer_.size()) return std::nullopt;

  if (length == 0) {
    QLOG_WARN(kLog) << "\033[2;31mInvalid bytes found in buffer, flushing read buffer ...  " << log::GetHexStr(buffer_)
                    << "\033[0m";
  } else if (Frame frame; frame.Read(ByteView(buffer_).first(length)) == 0) {
    QLOG_WARN(kLog) << "\033[2;31mError while parsing, flushing read buffer ...  \033[0m";
  } else {
    QLOG_DEBUG("SERIAL") << "RX: \033[2;33m" << log::GetHexStr(buffer_) << "\033[0m";
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(length));
    return frame;
  }
  Clear();
  return std::nullopt;
}

}  // namespace quorin::iec103
