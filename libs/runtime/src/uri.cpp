/*
 * Escapes text byte by byte as percent signs with hex digits, and reverses it.
 */
#include "quorin/uri.hpp"

#include "quorin/bytes/bytes.hpp"

namespace quorin {

std::string UriEncode(const std::string& text) {
  std::string encoded;
  for (const char c : text) {
    // Only ASCII letters and digits pass, so '-', '_' and each byte of a UTF-8 character are
    // escaped.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      encoded += c;
    } else {
      encoded += "%" + ToHex(AsBytes({&c, 1}));
    }
  }
  return encoded;
}

std::string UriDecode(const std::string& text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A malformed or cut-off escape is kept literally: "%4" and "%zz" stay unchanged, while "%41"
    // gives "A".
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexDigit(text[i + 1]) << 4 | HexDigit(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

}  // namespace quorin
