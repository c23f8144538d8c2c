#pragma once

#include "quorin/daemon/config.hpp"
#include "quorin/dnp3/logger.hpp"
#include "quorin/log/colours.hpp"
#include "quorin/log/log.hpp"

namespace quorinDNP3 {

inline constexpr const char* kPrefix = "DNP3";

namespace colour = quorin::log::colour;

// Chooses the console's prefixes from the debug level and the switches, and returns the stack's filter.
unsigned PrepareLog(const quorin::daemon::Config& config);

// Carries the stack's entries into the gateway's log.
quorin::dnp3::Logger ConsoleLogger(std::string id, unsigned filter);

}  // namespace quorinDNP3
