#pragma once

#include <array>
#include <charconv>
#include <string>
#include <type_traits>

namespace quorin {

// A text as it is, an integer or enumerator in decimal, a floating-point number in its shortest exact form.
template <typename T>
std::string ToText(const T& value) {
  if constexpr (std::is_enum_v<T>) {
    return ToText(static_cast<std::underlying_type_t<T>>(value));
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    std::array<char, 64> text{};
    return {text.data(), std::to_chars(text.data(), text.data() + text.size(), value).ptr};
  } else {
    return std::string(value);
  }
}

}  // namespace quorin
