#include "quorin/board/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <sstream>
#include <tuple>

#include "quorin/files/read.hpp"
#include "quorin/process/unique_fd.hpp"

namespace quorin::board {
namespace {

// Far more than any value of the board software, of sysfs or of /proc/<pid>/status.
constexpr std::size_t kLargestFile = 64 * 1024;

}  // namespace

bool DoesFileExist(const std::string& path) {
  // Opening a FIFO to read it waits for a writer, unless it is told not to.
  return static_cast<bool>(UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)));
}

std::optional<std::string> ReadFile(const std::string& path) { return files::ReadRegular(path, kLargestFile); }

std::optional<std::string> ReadFirstLine(const std::string& path) {
  const std::optional<std::string> content = ReadFile(path);
  if (!content) return std::nullopt;
  return content->substr(0, content->find('\n'));
}

bool WriteFile(const std::string& path, std::string_view content) {
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  return file && ::write(file.get(), content.data(), content.size()) == std::ssize(content) &&
         ::close(file.release()) == 0;
}

Appended AppendToFile(const std::string& path, std::string_view text, Links links) {
  const int refuse = links == Links::kRefuse ? O_NOFOLLOW | O_NONBLOCK : 0;
  const UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | refuse, 0666));
  if (!file) return {Appended::kCannotOpen, errno};
  struct stat status {};
  if (refuse != 0 && ::fstat(file.get(), &status) == 0 && !S_ISREG(status.st_mode)) {
    return {Appended::kCannotOpen, EINVAL};
  }
  const off_t size = ::lseek(file.get(), 0, SEEK_END);
  // A short write is followed by one more, which tells why.
  for (std::string_view rest = text; !rest.empty();) {
    const ssize_t written = ::write(file.get(), rest.data(), rest.size());
    if (written < 0) {
      const Appended failed{Appended::kCannotWrite, errno};
      std::ignore = ::ftruncate(file.get(), size);
      return failed;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

double LeadingNumber(const std::string& text) {
  double number = 0;
  std::istringstream(text) >> number;
  return number;
}

}  // namespace quorin::board
