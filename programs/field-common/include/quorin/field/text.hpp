#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorin/bytes/bytes.hpp"

// The small texts of the field programs: requests in the configuration, values in the log.
namespace quorin::field {

// Splits at every character of `delimiters`. Empty pieces are kept, so there is always at least one.
std::vector<std::string> Split(std::string_view text, std::string_view delimiters);

// The same, with adjacent delimiters counting as one. One at either end still gives an empty piece there.
std::vector<std::string> SplitMerged(std::string_view text, std::string_view delimiters);

// The low byte of the number at the start of each piece. Throws std::runtime_error for a piece that has none.
Bytes SplitHex(std::string_view text, std::string_view delimiters, int base = 16);

// The second of two hexadecimal numbers such as "9|C"; 0 when there is none.
int GetParamId(const std::string& text);

// Two digits for a byte, four for a register, "1" or "0" for a bit.
inline std::string JoinHex(ByteView bytes, std::string_view separator) { return ToHex(bytes, separator); }
std::string JoinHex(const std::vector<std::uint16_t>& registers, std::string_view separator);
std::string JoinHex(const std::vector<bool>& bits, std::string_view separator);

}  // namespace quorin::field
