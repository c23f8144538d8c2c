#pragma once

#include <string>

namespace quorin {

// Percent-encodes every byte but the ASCII letters and digits.
std::string UriEncode(const std::string& text);

// A '%' without two hexadecimal digits behind it stays, and so does '+'.
std::string UriDecode(const std::string& text);

}  // namespace quorin
