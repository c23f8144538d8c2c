/*
 * Turns bytes into hexadecimal text and back, two digits to a byte with the high half first;
 * FromHex takes each digit's value from HexDigit and turns its -1 into a DecodeError.
 */
#include "quorin/bytes/bytes.hpp"

namespace quorin {

std::string ToHex(ByteView bytes, std::string_view separator) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    if (!text.empty()) text += separator;
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

Bytes FromHex(std::string_view text) {
  Bytes bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') continue;
    const int high = HexDigit(text[i]);
    // A pair must be whole: "4" and "4 1" both throw, while "41 4a" gives 0x41 and 0x4A.
    const int low = ++i < text.size() ? HexDigit(text[i]) : -1;
    if (high < 0 || low < 0) throw DecodeError("Invalid hexadecimal text");
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace quorin
