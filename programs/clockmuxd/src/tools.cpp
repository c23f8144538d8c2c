#include "tools.hpp"

#include <sstream>
#include <system_error>

#include "quorin/process/process.hpp"

namespace clockmuxd {
namespace {

// Requests wait while a tool runs, so one that hangs is ended. chronyc can take long over its name look-ups.
constexpr std::chrono::seconds kToolTimeout{60};

std::string OutputOf(const std::vector<std::string>& command) {
  try {
    return quorin::process::Run(command, {.timeout = kToolTimeout}).output;
  } catch (const std::system_error&) {
    return "";
  }
}

}  // namespace

bool ChronySynchronised() {
  constexpr int kHeadingLines = 2;
  std::istringstream table(OutputOf({"chronyc", "sources"}));
  std::string line;
  for (int number = 1; std::getline(table, line); ++number) {
    std::string state;
    std::istringstream(line) >> state;
    if (number > kHeadingLines && state.find('*') != std::string::npos) return true;
  }
  return false;
}

void WriteHardwareClock() { OutputOf({"hwclock", "-w"}); }

}  // namespace clockmuxd
