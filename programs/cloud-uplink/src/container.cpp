#include "container.hpp"

#include <algorithm>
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
  std::error_code error;
  return !fs::exists(path, error) && !error;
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

Container::Container(const Settings& settings) : settings_(settings) {
  PrepareFolders({settings.tag_folder, settings.runtime_folder});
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
    return (!IsUncompressed(path) || Compress(path, settings_.container.compression)) && Move(path);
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
  bool done = true;
  if (mode == CompressionMode::kGz) {
    done = Run({"gzip", "-9", path}).ok();
  } else if (mode == CompressionMode::kTarGz) {
    done = Run({"tar", "-zcf", compressed, "-C", settings_.runtime_folder, fs::path(path).filename()}).ok();
    if (done) Remove(path);
  }

  // gzip removes the original only once its own file is whole.
  if (!done && !(mode == CompressionMode::kGz && IsGone(path))) {
    Remove(compressed);
    QLOG_ERROR(kPrefix) << "Failed to compress file:" << path;
    return false;
  }
  QLOG_INFO(kPrefix) << "Compressed file:" << compressed;
  path = compressed;
  return true;
}

bool Container::Move(const std::string& path) const {
  // The slash keeps mv from turning the archive into a file of that name when the folder has gone.
  if (UsesOneFolder() || Run({"mv", path, settings_.tag_folder + "/"}).ok()) return true;
  QLOG_ERROR(kPrefix) << "Failed to move file:" << path;
  if (!IsGone(path)) Remove(settings_.tag_folder / fs::path(path).filename());
  return false;
}

bool Container::UsesOneFolder() const {
  std::error_code ignored;
  return fs::equivalent(settings_.runtime_folder, settings_.tag_folder, ignored);
}

}  // namespace cloud_uplink
