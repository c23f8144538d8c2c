#include "inverters/values_codec.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "quorin/field/text.hpp"

namespace quorin::protocols {

ByteRange ByteRange::Parse(const std::string& todo, int base, Mask mask) {
  const std::vector<std::string> pieces = field::SplitMerged(todo, "|");
  const bool masked = mask == Mask::kAllowed && pieces.size() == 3;
  if (pieces.size() != 2 && !masked) throw std::runtime_error("Tag job todo syntax is incorrect");

  ByteRange range{.offset = std::stoi(pieces[0], nullptr, base), .size = std::stoi(pieces[1], nullptr, base)};
  if (masked) range.mask = static_cast<std::uint64_t>(std::stoi(pieces[2], nullptr, base));
  return range;
}

ByteView ByteRange::Of(ByteView data) const {
  if (size < 0) throw std::runtime_error("Impossible values given");
  if (static_cast<std::size_t>(offset) > data.size()) throw std::runtime_error("Offset is too high or not enough data");
  data = data.subspan(offset);
  if (static_cast<std::size_t>(size) > data.size()) throw std::runtime_error("Requested data length is too high");
  return data.first(size);
}

std::optional<double> ByteRange::ValueIn(ByteView data, const field::NumberFormat& format) const {
  const ByteView bytes = Of(data);
  if (size < format.size) return std::nullopt;
  return mask ? static_cast<double>(field::RetypeBits(format, bytes) & *mask) : field::RetypeTag(format, bytes);
}

std::optional<double> ValueAt(ByteView data, std::size_t offset, const field::NumberFormat& format) {
  if (offset >= data.size() || static_cast<std::size_t>(format.size) > data.size() - offset) return std::nullopt;
  return std::min(field::RetypeTag(format, data.subspan(offset)), std::numeric_limits<double>::max());
}

std::optional<double> LeadingNumber(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace quorin::protocols
