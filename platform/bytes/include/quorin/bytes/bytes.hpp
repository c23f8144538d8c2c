#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorin {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
using ByteSpan = std::span<std::uint8_t>;

// Bytes from outside that do not mean what they should. Codecs throw this, or a class derived from it.
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline ByteView AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string_view AsText(ByteView bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

inline Bytes ToBytes(ByteView bytes) { return {bytes.begin(), bytes.end()}; }

// Two upper-case digits per byte.
std::string ToHex(ByteView bytes, std::string_view separator = "");

// Pairs of digits in either case; blanks between the pairs are skipped. Throws DecodeError on anything else.
Bytes FromHex(std::string_view text);

// The value of one hexadecimal digit, or -1.
int HexDigit(char c);

}  // namespace quorin
