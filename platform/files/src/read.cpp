/*
 * Opens and reads regular files within a size bound. Kind and size are checked on the open
 * descriptor, not on the path, so a path that changes meanwhile cannot swap the file after the
 * check. ReadRegular builds on OpenRegular and counts again as it reads; failed system calls give
 * an empty result, while a wrong kind or size throws Refused.
 */
#include "quorin/files/read.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

namespace quorin::files {
namespace {

// The comma leads into OpenRegular's " not a regular file"; an unnamed kind adds nothing, and the
// sentence still reads.
std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return " a folder,";
  if (S_ISFIFO(mode)) return " a FIFO,";
  if (S_ISCHR(mode)) return " a character device,";
  if (S_ISBLK(mode)) return " a block device,";
  if (S_ISSOCK(mode)) return " a socket,";
  return "";
}

}  // namespace

UniqueFd OpenRegular(const std::string& path, std::size_t bound, Links links) {
  // Without O_NONBLOCK the open of a FIFO waits for a writer. It means nothing to a regular file.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (links == Links::kRefuse ? O_NOFOLLOW : 0);
  UniqueFd file(::open(path.c_str(), flags));
  if (!file) {
    if (errno == ELOOP && links == Links::kRefuse) throw Refused(path, "is a link, not a regular file");
    return file;
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return UniqueFd();
  if (!S_ISREG(status.st_mode)) throw Refused(path, "is" + KindOf(status.st_mode) + " not a regular file");
  if (static_cast<std::uintmax_t>(status.st_size) > bound) {
    throw Refused(path, "holds " + std::to_string(status.st_size) + " bytes, more than the " + std::to_string(bound) +
                            " that it may hold");
  }
  // Only the open needed O_NONBLOCK; the other status flags are kept as they were.
  const int kept = ::fcntl(file.get(), F_GETFL);
  if (kept < 0 || ::fcntl(file.get(), F_SETFL, kept & ~O_NONBLOCK) != 0) return UniqueFd();
  return file;
}

std::optional<std::string> ReadRegular(const std::string& path, std::size_t bound, Links links) {
  const UniqueFd file = OpenRegular(path, bound, links);
  if (!file) return std::nullopt;
  std::string content;
  char chunk[4096];
  while (true) {
    const ssize_t size = ::read(file.get(), chunk, sizeof chunk);
    if (size < 0 && errno == EINTR) continue;
    if (size < 0) return std::nullopt;
    if (size == 0) return content;
    // Tested before the append, so the content never outgrows the bound: with a bound of 10, ten
    // bytes pass and an eleventh throws.
    if (content.size() + static_cast<std::size_t>(size) > bound) {
      throw Refused(path, "holds more than the " + std::to_string(bound) + " bytes that it may hold");
    }
    content.append(chunk, static_cast<std::size_t>(size));
  }
}

}  // namespace quorin::files
