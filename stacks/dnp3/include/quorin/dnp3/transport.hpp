#pragma once

#include <algorithm>
#include <array>
#include <optional>

#include "quorin/bytes/bytes.hpp"
#include "quorin/bytes/writer.hpp"
#include "quorin/dnp3/link.hpp"

// The transport function: application fragments to and from the data of link frames.
namespace quorin::dnp3 {

inline constexpr std::size_t kMaxFragment = 2048;

class Segmenter {
 public:
  // Hands each segment of the fragment that the two parts make to `take`, in turn. A segment is good for that call
  // only: all of them are cut in one buffer, so that a long response costs no allocation.
  template <typename Take>
  void Split(ByteView head, ByteView body, Take&& take) {
    std::array<std::uint8_t, kMaxLinkData> segment;
    const std::size_t total = head.size() + body.size();
    for (std::size_t done = 0; done < total; sequence_ = (sequence_ + 1) & kSequenceBits) {
      const std::size_t size = std::min(total - done, kMaxLinkData - 1);
      SpanWriter out(segment);
      out.U8((done == 0 ? kFir : 0) | (done + size == total ? kFin : 0) | sequence_);
      const std::size_t from_head = done < head.size() ? std::min(head.size() - done, size) : 0;
      if (from_head > 0) out.Append(head.subspan(done, from_head));
      if (from_head < size) out.Append(body.subspan(done + from_head - head.size(), size - from_head));
      done += size;
      take(ByteView(out.written()));
    }
  }
  std::vector<Bytes> Split(ByteView fragment);

  static constexpr std::uint8_t kFin = 0x80;
  static constexpr std::uint8_t kFir = 0x40;
  static constexpr std::uint8_t kSequenceBits = 0x3F;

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
