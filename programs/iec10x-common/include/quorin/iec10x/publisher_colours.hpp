#pragma once

// The escapes that colour the publishers' log texts.
namespace quorin::publisher {

inline constexpr const char* kRed = "\033[0;31m";
inline constexpr const char* kBoldRed = "\033[1;31m";
inline constexpr const char* kGreen = "\033[0;32m";
inline constexpr const char* kYellow = "\033[0;33m";
inline constexpr const char* kBlue = "\033[0;34m";
inline constexpr const char* kMagenta = "\033[0;35m";
inline constexpr const char* kCyan = "\033[0;36m";
inline constexpr const char* kBoldCyan = "\033[1;36m";
inline constexpr const char* kPlain = "\033[0m";

}  // namespace quorin::publisher
