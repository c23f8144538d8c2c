#pragma once

// The escape sequences in the collector's log lines.
namespace Modbus::colour {

inline constexpr const char* kReset = "\33[0m";
inline constexpr const char* kRed = "\33[0;31m";
inline constexpr const char* kGreen = "\33[0;32m";
inline constexpr const char* kYellow = "\33[0;33m";
inline constexpr const char* kBlue = "\33[0;34m";
inline constexpr const char* kBoldRed = "\33[1;31m";
inline constexpr const char* kBoldBlue = "\33[1;34m";
inline constexpr const char* kDimRed = "\33[2;31m";
inline constexpr const char* kDimYellow = "\33[2;33m";
inline constexpr const char* kDimCyan = "\33[2;36m";

}  // namespace Modbus::colour
