#pragma once

#include <span>
#include <string>

namespace quorin::dnp3 {

struct Name {
  int code;
  const char* text;
};

template <typename Enum>
std::string NameOf(Enum value, std::span<const Name> names) {
  for (const Name& name : names) {
    if (name.code == static_cast<int>(value)) return name.text;
  }
  return "UNDEFINED(" + std::to_string(static_cast<int>(value)) + ")";
}

inline std::string BitText(const char* label, bool set) { return std::string(label) + (set ? ": 1 " : ": 0 "); }

}  // namespace quorin::dnp3
