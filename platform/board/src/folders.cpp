#include "quorin/board/folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "quorin/process/unique_fd.hpp"

namespace quorin::board {
namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

// The folder `name` in `parent`, unless it is a link or has become one.
UniqueFd OpenFolder(int parent, const char* name) {
  return UniqueFd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Calls `visit` with the name and the type of each entry but . and .., as the entry itself is, not what it points to.
template <typename Visit>
void ForEachEntry(UniqueFd folder, Visit visit) {
  const std::unique_ptr<DIR, int (*)(DIR*)> entries(::fdopendir(folder.get()), ::closedir);
  if (!entries) return;
  folder.release();
  const int fd = ::dirfd(entries.get());
  while (const dirent* entry = ::readdir(entries.get())) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat status {};
    if (::fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0) visit(fd, name, status.st_mode & S_IFMT);
  }
}

void RemoveFilesIn(UniqueFd folder, const std::function<bool(const std::string&)>& pick) {
  ForEachEntry(std::move(folder), [&](int fd, const char* name, mode_t type) {
    if (type == S_IFDIR) {
      RemoveFilesIn(OpenFolder(fd, name), pick);
    } else if (type == S_IFREG && pick(name)) {
      // Should the name have become a link since, this removes the link.
      ::unlinkat(fd, name, 0);
    }
  });
}

std::error_code RemoveAt(int parent, const char* name) {
  struct stat status {};
  if (::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? std::error_code() : LastError();
  if (!S_ISDIR(status.st_mode))
    return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT ? std::error_code() : LastError();

  UniqueFd folder = OpenFolder(parent, name);
  if (!folder) return LastError();
  std::error_code first;
  ForEachEntry(std::move(folder), [&](int fd, const char* entry, mode_t) {
    if (const std::error_code error = RemoveAt(fd, entry); error && !first) first = error;
  });
  if (first) return first;
  return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 ? std::error_code() : LastError();
}

// The path without a closing slash or "/.", which would make the system look through a link that stands there.
std::string OwnName(std::string path) {
  while (path.size() > 1) {
    if (path.ends_with('/')) {
      path.pop_back();
    } else if (path.ends_with("/.")) {
      path.resize(path.size() - 2);
    } else {
      break;
    }
  }
  return path.empty() ? "/" : path;
}

}  // namespace

void CheckPrivateFolder(const std::string& path) {
  const auto refuse = [&](const std::string& why) {
    throw std::runtime_error("Refusing the folder " + path + ": " + why);
  };
  struct stat status {};
  if (::lstat(OwnName(path).c_str(), &status) != 0) refuse(std::strerror(errno));
  if (S_ISLNK(status.st_mode)) refuse("it is a link");
  if (!S_ISDIR(status.st_mode)) refuse("it is not a folder");

  std::error_code error;
  std::filesystem::path folder = std::filesystem::canonical(path, error);
  if (error) refuse(error.message());
  for (;; folder = folder.parent_path()) {
    if (::stat(folder.c_str(), &status) != 0) refuse(std::strerror(errno));
    if ((status.st_mode & S_IWOTH) != 0 && (status.st_mode & S_ISVTX) == 0) {
      refuse(folder.string() + " may be written by others and has no sticky bit");
    }
    if (folder == folder.root_path()) return;
  }
}

void RemoveFilesBelow(const std::string& folder, const std::function<bool(const std::string& name)>& pick) {
  RemoveFilesIn(OpenFolder(AT_FDCWD, folder.c_str()), pick);
}

std::error_code RemoveAll(const std::string& path) { return RemoveAt(AT_FDCWD, path.c_str()); }

std::error_code SyncToDisk(const std::string& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  return file && ::fsync(file.get()) == 0 ? std::error_code() : LastError();
}

}  // namespace quorin::board
