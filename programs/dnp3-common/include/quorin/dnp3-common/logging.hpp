#pragma once

#include "quorin/daemon/config.hpp"
#include "quorin/dnp3/logger.hpp"
#include "quorin/log/log.hpp"

namespace quorinDNP3 {

inline constexpr const char* kPrefix = "DNP3";

namespace colour {
inline constexpr const char* kRed = "\33[1;31m";
inline constexpr const char* kGreen = "\33[1;32m";
inline constexpr const char* kYellow = "\33[1;33m";
inline constexpr const char* kMagenta = "\33[0;35m";
inline constexpr const char* kCyan = "\33[0;36m";
inline constexpr const char* kWhite = "\33[1;37m";
inline constexpr const char* kReset = "\33[0m";
}  // namespace colour

// Chooses the console's prefixes from the debug level and the switches, and returns the stack's filter.
unsigned PrepareLog(const quorin::daemon::Config& config);

// Carries the stack's entries into the gateway's log.
quorin::dnp3::Logger ConsoleLogger(std::string id, unsigned filter);

}  // namespace quorinDNP3
