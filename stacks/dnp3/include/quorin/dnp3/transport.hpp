#pragma once

#include <optional>

#include "quorin/bytes/bytes.hpp"

// The transport function: application fragments to and from the data of link frames.
namespace quorin::dnp3 {

inline constexpr std::size_t kMaxFragment = 2048;

class Segmenter {
 public:
  std::vector<Bytes> Split(ByteView fragment);

 private:
  std::uint8_t sequence_ = 0;
};

class Reassembler {
 public:
  explicit Reassembler(std::size_t limit) : limit_(limit) {}

  // The fragment that this segment completes. A segment out of sequence or over the limit throws DecodeError and takes
  // the unfinished fragment with it.
  std::optional<Bytes> Add(ByteView segment);
  void Reset() { fragment_.reset(); }

 private:
  std::size_t limit_;
  std::optional<Bytes> fragment_;
  std::uint8_t expected_ = 0;
};

std::string DescribeSegment(ByteView segment);

}  // namespace quorin::dnp3
