#include "archivers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <boost/algorithm/string/replace.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <streambuf>
#include <vector>

#include "container.hpp"
#include "quorin/board/files.hpp"
#include "quorin/board/folders.hpp"
#include "quorin/log/log.hpp"
#include "quorin/process/unique_fd.hpp"
#include "quorin/record_conventions.hpp"

namespace cloud_uplink {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCannotOpenCsv = "Error opening temporary csv file: ";

// The system's own words for a failure, such as a full disk, a read-only one or a missing right.
std::string Cause(int error) { return std::string(": ") + std::strerror(error); }

// An output stream's buffer over a descriptor, which keeps the reason why a write failed.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd) : fd_(fd), buffer_(65536) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }

  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (!Drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  int sync() override { return Drain() ? 0 : -1; }

 private:
  bool Drain() {
    for (const char* next = pbase(); next < pptr();) {
      const ssize_t count = ::write(fd_, next, static_cast<std::size_t>(pptr() - next));
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) {
        error_ = errno;
        return false;
      }
      next += count;
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return true;
  }

  int fd_;
  int error_ = 0;
  std::vector<char> buffer_;
};

// The archive gets its name only when it is whole, so not even a crash leaves a cut one to be uploaded.
void WriteArchive(const std::string& path, const std::function<void(std::ostream&)>& write) {
  const std::string draft = fs::path(path).replace_filename(".archive-draft");
  const auto cannot_open = [&](int error) {
    return std::runtime_error((path.ends_with(".csv") ? kCannotOpenCsv : "Error opening json file: ") + path +
                              Cause(error));
  };
  // Whatever is at the draft's name, a planted link included, goes first: unlink removes a link, not its target. The
  // draft is then made afresh, and a link that has taken the name meanwhile is not followed.
  if (::unlink(draft.c_str()) != 0 && errno != ENOENT) throw cannot_open(errno);
  quorin::UniqueFd file(::open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file) throw cannot_open(errno);

  DescriptorBuffer buffer(file.get());
  std::ostream out(&buffer);
  int error = 0;
  try {
    out.exceptions(std::ios::failbit | std::ios::badbit);
    write(out);
    out.flush();
  } catch (const std::exception&) {
    error = buffer.error() != 0 ? buffer.error() : EIO;
  }
  // On the disk before it has its name, so that a power cut cannot leave the name to an empty file.
  if (error == 0 && ::fsync(file.get()) != 0) error = errno;
  if (error == 0 && ::close(file.release()) != 0) error = errno;
  if (error == 0 && ::rename(draft.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(draft.c_str());
    throw std::runtime_error("Error writing archive file: " + path + Cause(error));
  }
  if (const std::error_code unsynced = quorin::board::SyncToDisk(fs::path(path).parent_path())) {
    QLOG_WARN(kPrefix) << "The name of the archive may not outlast a power cut: " << path << ": " << unsynced.message();
  }
}

void EmptyAll(TagBuffers& buffers) {
  for (auto& entry : buffers) entry.second.records.clear();
}

std::string HostName() {
  std::array<char, 1024> name{};
  ::gethostname(name.data(), name.size() - 1);
  return name.data();
}

std::uint64_t GetStartOfTheDayTimestamp(std::uint64_t time_ms) { return time_ms - time_ms % 86'400'000; }

bool AppendRow(const std::string& path, const std::string& row) {
  using quorin::board::Appended;
  // A link planted in place of a cumulative file is neither written nor read through.
  const Appended result = quorin::board::AppendToFile(path, row, quorin::board::Links::kRefuse);
  if (result.done()) return true;
  QLOG_ERROR(kPrefix) << (result.step == Appended::kCannotOpen ? kCannotOpenCsv : "Error writing cumulative csv file: ")
                      << path << Cause(result.error);
  return false;
}

void CopyRows(const std::string& path, std::ostream& out) {
  const quorin::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return;
  std::array<char, 4096> chunk;
  char last = '\n';
  for (ssize_t count; (count = ::read(file.get(), chunk.data(), chunk.size())) > 0;) {
    out.write(chunk.data(), count);
    last = chunk[static_cast<std::size_t>(count) - 1];
  }
  if (last != '\n') out << "\n";
}

}  // namespace

void CSVSimpleArchiver(const ArchiveJob& job) {
  WriteArchive(job.path,
               [&](std::ostream& out) { WriteCsvSimple(out, job.buffers, job.settings.container, job.duid); });
  EmptyAll(job.buffers);
}

void JSONArchiver(const ArchiveJob& job) {
  WriteArchive(job.path,
               [&](std::ostream& out) { WriteJson(out, job.buffers, job.settings.container, job.duid, HostName()); });
  EmptyAll(job.buffers);
}

void CSVPeriodicArchiver(const ArchiveJob& job) {
  const ContainerSettings& settings = job.settings.container;
  const std::uint64_t now = quorin::NowMs();
  const std::string folder = job.settings.runtime_folder + "/cumulative";
  const std::string today = std::to_string(GetStartOfTheDayTimestamp(now)) + ".csv";
  const auto file_of = [&](const DeviceGroup& group) {
    return folder + "/" + boost::replace_all_copy(group.device_name, "/", "%2F") + "_" + today;
  };
  PrepareFolders({folder});

  // Once in its row, a record is done with: an archive that cannot be written now is a later one's snapshot of the
  // same rows, and a record kept for it would show again in every later row.
  const std::vector<DeviceGroup> groups = GroupByDevice(job.settings.tags);
  for (const DeviceGroup& group : groups) {
    if (AppendRow(file_of(group), PeriodicRow(group, job.buffers, settings, now))) {
      for (const Settings::Tag* tag : group.columns) job.buffers.at(KeyOf(*tag)).records.clear();
    }
  }

  WriteArchive(job.path, [&](std::ostream& out) {
    out << "###DUID:" << job.duid << "\n";
    for (const DeviceGroup& group : groups) {
      out << PeriodicHeading(group, settings);
      CopyRows(file_of(group), out);
      out << "\n";
    }
  });

  // Only today's files stay. Links and what they point to are left alone.
  quorin::board::RemoveFilesBelow(folder, [&](const std::string& name) { return !name.ends_with(today); });
}

}  // namespace cloud_uplink
