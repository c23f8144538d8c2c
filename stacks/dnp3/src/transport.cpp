#include "quorin/dnp3/transport.hpp"

#include <algorithm>

#include "names.hpp"
#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"
#include "quorin/dnp3/link.hpp"

namespace quorin::dnp3 {
namespace {

constexpr std::uint8_t kFin = Segmenter::kFin;
constexpr std::uint8_t kFir = Segmenter::kFir;
constexpr std::uint8_t kSequenceBits = Segmenter::kSequenceBits;

}  // namespace

std::vector<Bytes> Segmenter::Split(ByteView fragment) {
  std::vector<Bytes> segments;
  Split({}, fragment, [&segments](ByteView segment) { segments.push_back(ToBytes(segment)); });
  return segments;
}

std::optional<Bytes> Reassembler::Add(ByteView segment) {
  ByteReader in(segment);
  const std::uint8_t header = in.U8();
  std::optional<Bytes> fragment = std::exchange(fragment_, std::nullopt);
  if ((header & kFir) != 0) {
    fragment.emplace();
  } else if (!fragment || (header & kSequenceBits) != expected_) {
    throw DecodeError("Transport segment out of sequence");
  }
  if (fragment->size() + in.remaining() > limit_) {
    throw DecodeError("Fragment is longer than " + std::to_string(limit_) + " bytes");
  }
  const ByteView data = in.Rest();
  fragment->insert(fragment->end(), data.begin(), data.end());
  if ((header & kFin) != 0) return fragment;
  expected_ = (header + 1) & kSequenceBits;
  fragment_ = std::move(fragment);
  return std::nullopt;
}

std::string DescribeSegment(ByteView segment) {
  ByteReader in(segment);
  const std::uint8_t header = in.U8();
  return BitText("FIR", header & kFir) + BitText("FIN", header & kFin) +
         "SEQ: " + std::to_string(header & kSequenceBits) + " LEN: " + std::to_string(in.remaining());
}

}  // namespace quorin::dnp3
