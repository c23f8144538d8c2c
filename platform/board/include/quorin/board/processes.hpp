#pragma once

#include <set>
#include <string>

namespace quorin::board {

// The kernel keeps no more of a process's name than this.
inline constexpr std::size_t kProcessNameLength = 15;

// The names of the running processes; none when /proc cannot be read.
std::set<std::string> GetAllProcesses();

}  // namespace quorin::board
