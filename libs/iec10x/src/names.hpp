#pragma once

#include <ostream>
#include <span>

namespace quorin::iec10x {

// What a protocol number is called in the log.
struct Name {
  int number;
  const char* text;
};

inline const char* FindName(int number, std::span<const Name> names) {
  for (const Name& name : names) {
    if (name.number == number) return name.text;
  }
  return nullptr;
}

template <typename Enum>
std::ostream& PrintName(std::ostream& out, Enum value, std::span<const Name> names) {
  const int number = static_cast<int>(value);
  const char* name = FindName(number, names);
  return name ? out << name : out << "NA (" << number << ")";
}

}  // namespace quorin::iec10x
