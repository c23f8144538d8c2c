#include "upload_thread.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "container.hpp"
#include "quorin/log/log.hpp"
#include "quorin/process/unique_fd.hpp"

namespace cloud_uplink {

using std::chrono::milliseconds;

namespace {

// Whether a failure to open a file is the file's own, rather than this program's or the system's for the moment.
bool IsAboutTheFile(int error) { return error != EMFILE && error != ENFILE && error != ENOMEM && error != EINTR; }

// An interval of 0 means "at once", not a spinning core.
constexpr milliseconds kShortestPause(100);

}  // namespace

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

    // Only a regular file is ours to send: a link or a FIFO planted under an archive's name is not even opened.
    const std::string path = PathOf(name);
    quorin::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    const int open_error = fd ? 0 : errno;
    struct stat status {};
    if (open_error == ELOOP) {
      LeaveAlone(path, "a link");
      continue;
    }
    if (open_error != 0 && IsAboutTheFile(open_error)) {
      SetAside(path, "Could not load file: " + path + ": " + std::strerror(open_error));
      continue;
    }
    if (!fd || ::fstat(fd.get(), &status) != 0) {
      QLOG_ERROR(kUploadPrefix) << "Could not load file: " << path;
      return;
    }
    if (!S_ISREG(status.st_mode)) {
      LeaveAlone(path, "not a regular file");
      continue;
    }
    // Such as a power cut leaves one. The operator may know where its records are.
    if (status.st_size == 0) {
      SetAside(path, "File is empty: " + path);
      continue;
    }

    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(fd.get(), "rb"), std::fclose);
    if (file) fd.release();
    if (!file || !UploadFile(name, *duid, file.get())) return;

    // What was sent goes, and nothing that has taken its name since.
    struct stat now {};
    if (::lstat(path.c_str(), &now) != 0 || now.st_dev != status.st_dev || now.st_ino != status.st_ino ||
        ::unlink(path.c_str()) != 0) {
      QLOG_ERROR(kUploadPrefix) << "Could not delete file: " << path;
    }
  }
}

void IUploadThread::SetAside(const std::string& path, const std::string& what) {
  try {
    const std::string kept = KeepAside(settings_.tag_folder, path);
    QLOG_WARN(kUploadPrefix) << what << "; kept in " << kept;
  } catch (const std::exception& error) {
    if (left_alone_.insert(path).second) QLOG_ERROR(kUploadPrefix) << what << "; not kept aside: " << error.what();
  }
}

void IUploadThread::LeaveAlone(const std::string& path, const std::string& why) {
  if (left_alone_.insert(path).second)
    QLOG_WARN(kUploadPrefix) << "Not sent, and left alone, as it is " << why << ": " << path;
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
