#include "container.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <boost/algorithm/string/trim.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "quorin/board/folders.hpp"
#include "quorin/log/log.hpp"
#include "quorin/process/process.hpp"

namespace cloud_uplink {
namespace {

namespace fs = std::filesystem;
using quorin::process::Run;

bool IsUncompressed(const std::string& path) { return path.ends_with(".csv") || path.ends_with(".json"); }

void Remove(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

bool IsGone(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

// Makes one folder, whose parent has been checked, and checks it too.
void MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    throw std::system_error(errno, std::generic_category(), "Could not make " + path);
  }
  quorin::board::CheckPrivateFolder(path);
}

std::error_code Sync(const std::string& path) { return quorin::board::SyncToDisk(path); }

// What a tool said about its failure, which names the system's reason.
std::string ToolError(const quorin::process::Result& result) {
  if (result.start_error != 0) return std::strerror(result.start_error);
  const std::string said = boost::trim_copy(result.output);
  return said.empty() ? "status " + std::to_string(result.status) : said;
}

}  // namespace

void PrepareFolders(const std::vector<std::string>& folders) {
  int worst = 0;
  for (const std::string& folder : folders) {
    // The message carries the raw wait status: the signal, or the exit code times 256.
    const int status = Run({"mkdir", "-p", folder}).status;
    worst = std::max(worst, status > 128 ? status - 128 : status << 8);
  }
  if (worst != 0) throw std::runtime_error("Could not prepare environment (" + std::to_string(worst) + ")");
  // Archives are written, sent and deleted there: a link planted in such a folder would redirect all three.
  for (const std::string& folder : folders) quorin::board::CheckPrivateFolder(folder);
}

std::vector<std::string> FileList(const std::string& folder) {
  std::vector<std::string> names;
  try {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  } catch (const fs::filesystem_error&) {
    QLOG_ERROR(kPrefix) << "Failed to open directory: " << folder;
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string KeepAside(const std::string& tag_folder, const std::string& path) {
  const std::string folder = tag_folder + "/" + kAside;
  MakeFolder(folder);
  const std::string kept = folder + "/" + fs::path(path).filename().string();
  if (::rename(path.c_str(), kept.c_str()) != 0) {
    throw std::system_error(errno, std::generic_category(), "Could not move it to " + folder);
  }
  return kept;
}

Container::Container(const Settings& settings) : settings_(settings), incoming_(settings.tag_folder + "/" + kIncoming) {
  PrepareFolders({settings.tag_folder, settings.runtime_folder});
  if (UsesOneFolder()) return;
  MakeFolder(incoming_);
  RecoverIncoming();
}

void Container::RecoverIncoming() {
  struct stat runtime {
  }, incoming{};
  const bool same_disk = ::stat(settings_.runtime_folder.c_str(), &runtime) == 0 &&
                         ::stat(incoming_.c_str(), &incoming) == 0 && runtime.st_dev == incoming.st_dev;
  for (const std::string& name : FileList(incoming_)) {
    const std::string path = incoming_ + "/" + name;
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(path, error))) continue;
    if (!IsGone(settings_.runtime_folder + "/" + name)) {
      // The move did not finish, and the original is handed over again.
      Remove(path);
    } else if (same_disk) {
      // Moved within one file system, so it is the archive itself, whole.
      if (!Publish(path)) stuck_.push_back(path);
    } else {
      // A copy that the system may not have written whole before a power cut.
      try {
        const std::string kept = KeepAside(settings_.tag_folder, path);
        QLOG_WARN(kPrefix) << "An archive that was being moved may be cut, kept in " << kept;
      } catch (const std::exception& error) {
        QLOG_ERROR(kPrefix) << "An archive that was being moved may be cut: " << path << ": " << error.what();
      }
    }
  }
}

void Container::AdoptLeftovers() {
  if (settings_.container.compression == CompressionMode::kZip || UsesOneFolder()) return;
  for (const std::string& name : FileList(settings_.runtime_folder)) {
    if (!name.starts_with(archive_prefix)) continue;
    const std::string path = settings_.runtime_folder + "/" + name;
    // Beside its original, which sorts just before it, a compressed file is an interrupted attempt.
    if (!stuck_.empty() && path.starts_with(stuck_.back() + ".")) {
      Remove(path);
    } else {
      // A move to another file system that a power cut interrupted has left a cut copy, which must not be uploaded.
      Remove(settings_.tag_folder + "/" + name);
      stuck_.push_back(path);
    }
  }
}

void Container::HandOver(std::string path) {
  if (!Advance(path) && settings_.container.compression != CompressionMode::kZip) stuck_.push_back(std::move(path));
}

void Container::RetryStuck() {
  // The cause is nearly always the same for all, so one failure ends the attempt. That archive goes to the back, in
  // case it is the cause itself.
  while (!stuck_.empty()) {
    if (!IsGone(stuck_.front()) && !Advance(stuck_.front())) return stuck_.splice(stuck_.end(), stuck_, stuck_.begin());
    stuck_.pop_front();
  }
}

bool Container::Advance(std::string& path) const {
  try {
    if (IsIncoming(path)) return Publish(path);
    return (!IsUncompressed(path) || Compress(path, settings_.container.compression)) && Move(path) && Publish(path);
  } catch (const std::system_error& error) {
    QLOG_ERROR(kPrefix) << error.what();
    return false;
  }
}

bool Container::Compress(std::string& path, CompressionMode mode) const {
  if (mode == CompressionMode::kZip) {
    QLOG_ERROR(kPrefix) << "Output format not supported for file:" << path;
    return false;
  }
  const std::string compressed = path + CompressionModeToFileExtension(mode);
  quorin::process::Result tool;
  if (mode == CompressionMode::kGz) {
    tool = Run({"gzip", "-9", path}, {.capture_errors = true});
  } else if (mode == CompressionMode::kTarGz) {
    tool = Run({"tar", "-zcf", compressed, "-C", settings_.runtime_folder, fs::path(path).filename()},
               {.capture_errors = true});
    if (tool.ok()) Remove(path);
  }
  const bool done = tool.ok();

  // gzip removes the original only once its own file is whole.
  if (!done && !(mode == CompressionMode::kGz && IsGone(path))) {
    Remove(compressed);
    QLOG_ERROR(kPrefix) << "Failed to compress file:" << path << ": " << ToolError(tool);
    return false;
  }
  QLOG_INFO(kPrefix) << "Compressed file:" << compressed;
  path = compressed;
  return true;
}

bool Container::Move(std::string& path) const {
  if (UsesOneFolder()) return true;
  // First into the folder of arrivals, where the name means nothing yet; the slash keeps mv from turning the archive
  // into a file of that name when the folder has gone.
  const std::string moved = incoming_ + "/" + fs::path(path).filename().string();
  // Within one file system mv only renames, and what arrives that way is taken as whole after a power cut: what gzip
  // or tar wrote must be on the disk first.
  if (const std::error_code error = Sync(path)) {
    QLOG_ERROR(kPrefix) << "Failed to move file:" << path << ": " << error.message();
    return false;
  }
  const quorin::process::Result tool = Run({"mv", path, incoming_ + "/"}, {.capture_errors = true});
  if (tool.ok()) {
    path = moved;
    return true;
  }
  QLOG_ERROR(kPrefix) << "Failed to move file:" << path << ": " << ToolError(tool);
  if (!IsGone(path)) Remove(moved);
  return false;
}

bool Container::Publish(const std::string& path) const {
  const std::string name = settings_.tag_folder + "/" + fs::path(path).filename().string();
  std::error_code error = Sync(path);
  if (!error && name != path && ::rename(path.c_str(), name.c_str()) != 0) error.assign(errno, std::generic_category());
  if (!error) error = Sync(settings_.tag_folder);
  if (!error) return true;
  QLOG_ERROR(kPrefix) << "Failed to move file:" << path << ": " << error.message();
  return false;
}

bool Container::IsIncoming(const std::string& path) const { return fs::path(path).parent_path() == incoming_; }

bool Container::UsesOneFolder() const {
  std::error_code ignored;
  return fs::equivalent(settings_.runtime_folder, settings_.tag_folder, ignored);
}

}  // namespace cloud_uplink
