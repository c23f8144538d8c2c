#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Runs the board's tools. There is no shell in between, so an argument is only ever an argument.
namespace quorin::process {

struct Options {
  std::string input;                                 // the tool's standard input
  bool capture_errors = false;                       // standard error joins the output instead of going where ours goes
  std::optional<std::chrono::milliseconds> timeout;  // after which the tool and its children are killed
};

struct Result {
  int status = 0;       // as a shell reports it: the exit code, 128 + the signal, or 127 when the tool did not start
  int start_error = 0;  // why the tool did not start, as an errno
  bool timed_out = false;
  std::string output;

  bool ok() const { return status == 0; }
};

// Runs argv[0], looked up on the PATH, and waits for it. Throws std::system_error only when this process has run out
// of descriptors or the like.
Result Run(const std::vector<std::string>& argv, const Options& options = {});

}  // namespace quorin::process
