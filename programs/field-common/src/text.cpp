#include "quorin/field/text.hpp"

#include <algorithm>
#include <cstdio>

#include "quorin/bytes/writer.hpp"

namespace quorin::field {
namespace {

template <typename Values, typename Format>
std::string Join(const Values& values, std::string_view separator, Format format) {
  std::string text;
  for (const auto value : values) {
    if (!text.empty()) text += separator;
    text += format(value);
  }
  return text;
}

}  // namespace

std::vector<std::string> Split(std::string_view text, std::string_view delimiters) {
  std::vector<std::string> pieces;
  while (true) {
    const std::size_t end = text.find_first_of(delimiters);
    pieces.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) return pieces;
    text.remove_prefix(end + 1);
  }
}

std::vector<std::string> SplitMerged(std::string_view text, std::string_view delimiters) {
  std::vector<std::string> pieces = Split(text, delimiters);
  if (pieces.size() > 2) pieces.erase(std::remove(pieces.begin() + 1, pieces.end() - 1, ""), pieces.end() - 1);
  return pieces;
}

Bytes SplitHex(std::string_view text, std::string_view delimiters, int base) {
  Bytes bytes;
  try {
    for (const std::string& piece : Split(text, delimiters)) {
      bytes.push_back(static_cast<std::uint8_t>(std::stoll(piece, nullptr, base)));
    }
  } catch (const std::logic_error&) {
    throw std::runtime_error("Invalid contents in hex string");
  }
  return bytes;
}

int GetParamId(const std::string& text) {
  unsigned id = 0;
  return std::sscanf(text.c_str(), "%*X|%X", &id) == 1 ? static_cast<int>(id) : 0;
}

std::string JoinHex(const std::vector<std::uint16_t>& registers, std::string_view separator) {
  return Join(registers, separator, [](std::uint16_t value) { return ToHex(ByteWriter().U16Be(value).bytes()); });
}

std::string JoinHex(const std::vector<bool>& bits, std::string_view separator) {
  return Join(bits, separator, [](bool bit) { return bit ? "1" : "0"; });
}

}  // namespace quorin::field
