#pragma once

#include <ctime>
#include <string>

namespace quorin::log {

// The time in the board's zone, in a format of strftime.
std::string LocalTimeText(std::time_t seconds, const char* format = "%Y-%m-%d %H:%M:%S");

}  // namespace quorin::log
