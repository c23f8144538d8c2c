#include "quorin/board/processes.hpp"

#include <cstdlib>
#include <filesystem>

#include "quorin/board/files.hpp"

namespace quorin::board {

std::set<std::string> GetAllProcesses() {
  constexpr std::string_view kLabel = "Name:\t";
  std::set<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
    if (std::strtol(entry->path().filename().c_str(), nullptr, 10) <= 0) continue;
    const std::string line = ReadFirstLine(entry->path() / "status").value_or("");
    if (line.empty()) continue;
    const std::size_t label = line.find(kLabel);
    names.insert(label == std::string::npos ? line : line.substr(label + kLabel.size()));
  }
  return names;
}

}  // namespace quorin::board
