#pragma once

#include <string>
#include <string_view>

namespace quorin::testing {

// A text in quotes, with its control characters spelled out.
inline std::string Quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      out += "\\x" + std::to_string(static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out + "'";
}

// A tree of either kind as one line: its text, then its children in order, so that two trees compare as texts.
template <class Tree>
std::string TreeText(const Tree& node) {
  std::string out = Quoted(std::string_view(node.data()));
  if (node.empty()) return out;
  out += '{';
  for (const auto& [key, child] : node) out += Quoted(std::string_view(key)) + ':' + TreeText(child) + ',';
  return out + '}';
}

}  // namespace quorin::testing
