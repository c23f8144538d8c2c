#pragma once

#include "quorin/iec10x/iec103_frame.hpp"

namespace quorin::iec103 {

// Cuts the bytes of the line into frames. Whatever is no frame takes all that is buffered with it.
class FrameAssembler {
 public:
  void Append(ByteView bytes) { buffer_.insert(buffer_.end(), bytes.begin(), bytes.end()); }
  std::optional<Frame> Next();
  void Clear() { buffer_.clear(); }

 private:
  Bytes buffer_;
};

}  // namespace quorin::iec103
