#pragma once

// The escapes that colour log texts.
namespace quorin::log::colour {

inline constexpr const char* kRed = "\033[0;31m";
inline constexpr const char* kBoldRed = "\033[1;31m";
inline constexpr const char* kGreen = "\033[0;32m";
inline constexpr const char* kYellow = "\033[0;33m";
inline constexpr const char* kBlue = "\033[0;34m";
inline constexpr const char* kMagenta = "\033[0;35m";
inline constexpr const char* kCyan = "\033[0;36m";
inline constexpr const char* kBoldCyan = "\033[1;36m";
inline constexpr const char* kBoldBlue = "\033[1;34m";
inline constexpr const char* kDimRed = "\033[2;31m";
inline constexpr const char* kDimYellow = "\033[2;33m";
inline constexpr const char* kDimCyan = "\033[2;36m";
inline constexpr const char* kReset = "\033[0m";

}  // namespace quorin::log::colour
