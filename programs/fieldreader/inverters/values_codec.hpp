#pragma once

#include <optional>
#include <string>

#include "quorin/bytes/bytes.hpp"
#include "quorin/field/number_format.hpp"

// The ways in which a tag picks its value out of a reply.
namespace quorin::protocols {

// A tag of the form "offset|size" or "offset|size|mask".
struct ByteRange {
  enum class Mask { kRefused, kAllowed };

  // Throws when the text has another form.
  static ByteRange Parse(const std::string& todo, int base, Mask mask);

  // Throws unless the range lies wholly inside the data.
  ByteView Of(ByteView data) const;

  // The masked number at the start of the range; nothing when the format needs more bytes than the range has.
  std::optional<double> ValueIn(ByteView data, const field::NumberFormat& format) const;

  int offset = 0;
  int size = 0;
  std::optional<std::uint64_t> mask;
};

// The number at an offset, or nothing unless it lies wholly inside the data. Infinity becomes the largest double.
std::optional<double> ValueAt(ByteView data, std::size_t offset, const field::NumberFormat& format);

// The finite number with which the text begins, after any white space.
std::optional<double> LeadingNumber(const std::string& text);

}  // namespace quorin::protocols
