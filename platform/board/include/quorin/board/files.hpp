#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quorin/files/read.hpp"

// The one-value files of the board software and of sysfs. Callers have their own words for a failure.
namespace quorin::board {

// Whether the path can be opened for reading. A directory can.
bool DoesFileExist(const std::string& path);

// The whole file; nothing when it cannot be opened or read. Throws quorin::files::Refused for what is not a regular
// file, or one far larger than any such value needs.
std::optional<std::string> ReadFile(const std::string& path);
std::optional<std::string> ReadFirstLine(const std::string& path);

// Replaces the content. False also when the kernel refuses the value, which shows only at the write or the close.
[[nodiscard]] bool WriteFile(const std::string& path, std::string_view content);

// Adds all of the text or none of it: half a line would run into the next one. With kRefuse, a link at the path is
// not written through, and it is not opened when it is no regular file.
struct Appended {
  enum Step { kDone, kCannotOpen, kCannotWrite } step = kDone;
  int error = 0;  // the errno of the step that failed

  bool done() const { return step == kDone; }
};
using files::Links;
[[nodiscard]] Appended AppendToFile(const std::string& path, std::string_view text, Links links = Links::kFollow);

// The number that the text begins with, after any blanks; 0 when there is none.
double LeadingNumber(const std::string& text);

}  // namespace quorin::board
