#include "upload_thread.hpp"

#include <array>
#include <charconv>
#include <filesystem>

#include "container.hpp"
#include "quorin/log/log.hpp"

namespace cloud_uplink {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// An interval of 0 means "at once", not a spinning core.
constexpr milliseconds kShortestPause(100);

IUploadThread::IUploadThread(boost::asio::io_context& io, const Settings& settings) : settings_(settings), timer_(io) {
  const std::string pattern = std::string(archive_prefix) + "([0-9]+)-([0-9]+).*(csv|json).*";
  if (::regcomp(&pattern_, pattern.c_str(), REG_EXTENDED) != 0) {
    throw std::runtime_error("Could not compile regular expression");
  }
}

IUploadThread::~IUploadThread() { ::regfree(&pattern_); }

void IUploadThread::Callback() {
  UploadFiles();
  timer_.Start(std::max<milliseconds>(std::chrono::seconds(settings_.upload_rate_sec), kShortestPause),
               [this] { Callback(); });
}

void IUploadThread::UploadFiles() {
  for (const std::string& name : FileList(settings_.tag_folder)) {
    const std::optional<std::int64_t> duid = DuidOf(name);
    if (!duid) continue;
    QLOG_DEBUG(kUploadPrefix) << "File: " << name;

    const std::string path = PathOf(name);
    std::error_code error;
    if (fs::file_size(path, error) == 0) {
      QLOG_DEBUG(kUploadPrefix) << "File is empty: " << path;
    } else if (!UploadFile(name, *duid)) {
      return;
    }
    if (!fs::remove(path, error)) QLOG_ERROR(kUploadPrefix) << "Could not delete file: " << path;
  }
}

// Nothing for a name that is no archive's.
std::optional<std::int64_t> IUploadThread::DuidOf(const std::string& name) const {
  std::array<regmatch_t, 3> groups{};
  if (::regexec(&pattern_, name.c_str(), groups.size(), groups.data(), 0) != 0) return std::nullopt;
  std::int64_t duid = 0;
  if (std::from_chars(name.data() + groups[2].rm_so, name.data() + groups[2].rm_eo, duid).ec == std::errc())
    return duid;
  QLOG_ERROR(kUploadPrefix) << "Invalid file name: " << name;
  return std::nullopt;
}

}  // namespace cloud_uplink
