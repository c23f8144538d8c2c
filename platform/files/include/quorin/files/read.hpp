#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

#include "quorin/process/unique_fd.hpp"

// Files that are read whole. Whatever a path names, reading it takes no more memory than its kind can need, and a FIFO
// or a device is never waited on: a link to /dev/zero or a FIFO left where a file belongs must not stop a program.
namespace quorin::files {

// A file that is there but is not one to read. The text names the file, and its size and the bound when that is why.
class Refused : public std::runtime_error {
 public:
  Refused(const std::string& path, std::string reason) : std::runtime_error(path + " " + reason), reason_(reason) {}

  // The text without the path: "is a FIFO, not a regular file".
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

enum class Links { kFollow, kRefuse };

// Opens a regular file of at most `bound` bytes for reading. An invalid descriptor when it cannot be opened, with
// errno telling why; Refused for anything else there, a link too when links are refused.
UniqueFd OpenRegular(const std::string& path, std::size_t bound, Links links = Links::kFollow);

// The whole file, as OpenRegular opens it. Files of /proc and /sys give a size that says nothing of their content, so
// the bound also holds while reading. Nothing when it cannot be opened or read, with errno telling why.
std::optional<std::string> ReadRegular(const std::string& path, std::size_t bound, Links links = Links::kFollow);

}  // namespace quorin::files
