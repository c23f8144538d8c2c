#include "archivers.hpp"

#include <unistd.h>

#include <array>
#include <boost/algorithm/string/replace.hpp>
#include <filesystem>
#include <fstream>
#include <functional>

#include "container.hpp"
#include "quorin/board/files.hpp"
#include "quorin/log/log.hpp"
#include "quorin/process/process.hpp"
#include "quorin/record_conventions.hpp"

namespace cloud_uplink {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCannotOpenCsv = "Error opening temporary csv file: ";

// The archive gets its name only when it is whole, so not even a crash leaves a cut one to be uploaded.
void WriteArchive(const std::string& path, const std::function<void(std::ostream&)>& write) {
  const fs::path draft = fs::path(path).replace_filename(".archive-draft");
  std::ofstream file(draft);
  if (!file) throw std::runtime_error((path.ends_with(".csv") ? kCannotOpenCsv : "Error opening json file: ") + path);
  try {
    file.exceptions(std::ios::failbit | std::ios::badbit);
    write(file);
    file.close();
    fs::rename(draft, path);
  } catch (const std::exception&) {
    std::error_code ignored;
    fs::remove(draft, ignored);
    throw std::runtime_error("Error writing archive file: " + path);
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
  const Appended result = quorin::board::AppendToFile(path, row);
  if (result == Appended::kDone) return true;
  QLOG_ERROR(kPrefix) << (result == Appended::kCannotOpen ? kCannotOpenCsv : "Error writing cumulative csv file: ")
                      << path;
  return false;
}

void CopyRows(const std::string& path, std::ostream& out) {
  std::ifstream file(path);
  for (std::string row; std::getline(file, row);) out << row << "\n";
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

  const std::vector<DeviceGroup> groups = GroupByDevice(job.settings.tags);
  std::vector<const Settings::Tag*> written;
  for (const DeviceGroup& group : groups) {
    if (AppendRow(file_of(group), PeriodicRow(group, job.buffers, settings, now))) {
      written.insert(written.end(), group.columns.begin(), group.columns.end());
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
  for (const Settings::Tag* tag : written) job.buffers.at(KeyOf(*tag)).records.clear();

  quorin::process::Run(
      {"find", folder + "/", "-type", "f", "!", "-name", "*" + today, "-exec", "rm", "-rf", "{}", ";"});
}

}  // namespace cloud_uplink
