// The jobs that only read: board and modem files, the clock, the process list and the traffic counters.
#include <boost/algorithm/string/predicate.hpp>
#include <ctime>
#include <span>

#include "job.hpp"
#include "quorin/board/processes.hpp"
#include "quorin/board/sysfs.hpp"
#include "quorin/board/vnstat.hpp"

namespace system_probe {
namespace {

namespace board = quorin::board;

constexpr const char* kUnknownTag = "Unknown tag_job_todo ";

double Convert(const std::string& text, const std::string& path) {
  try {
    return std::stod(text);
  } catch (const std::logic_error&) {
    throw std::runtime_error("Invalid value in " + path + ". Cannot convert to double");
  }
}

// Takes a number of up to three characters from the end of the line. stod skips leading spaces, so
// a line ending in " 87" gives 87, and CpuUsage makes 13 of it. The length is checked first
// because size() - 3 would wrap round on a shorter line.
double LastThreeCharacters(const std::string& path) {
  const std::string line = ReadLine(path);
  if (line.size() < 3) throw std::runtime_error("Invalid value in " + path + ". Out of range");
  return Convert(line.substr(line.size() - 3), path);
}

// The file gives the idle share.
double CpuUsage(const std::string& path) { return 100 - LastThreeCharacters(path); }

// strtoull stops at the first character that is no hexadecimal digit and does not throw: "1f"
// gives 31, and text without such digits gives 0. Above 2^53 a double no longer holds every
// integer, so larger values may be rounded.
double Hexadecimal(const std::string& path) {
  return static_cast<double>(std::strtoull(ReadLine(path).c_str(), nullptr, 16));
}

// 2.16.11 becomes 2.1611.
double Version(const std::string& path) {
  std::string line = ReadLine(path);
  const std::size_t first = line.find('.');
  if (const std::size_t second = line.find('.', first + 1); second != std::string::npos) line.erase(second, 1);
  return Convert(line, path);
}

// The comparison is exact, letter case included, and any other text gives 0 rather than an error.
double ModemType(const std::string& path) {
  const std::string line = ReadLine(path);
  return line == "SINGLE_SIM" ? 1 : line == "DUAL_SIM" ? 2 : 0;
}

double SimStatus(const std::string& path) {
  const std::string line = ReadLine(path);
  int code = 0;
  // The place in this list is the published number, "PIN REQUIRED" being 3, so a new status
  // belongs at the end. Text that is not listed gives 0, the same as "UNKNOWN".
  for (const char* status : {"UNKNOWN", "SIM READY", "SIM NOT INSERTED", "PIN REQUIRED", "PUK REQUIRED"}) {
    if (boost::iequals(line, status)) return code;
    ++code;
  }
  return 0;
}

// A row that names no reader gets ReadNumber, which suits files whose line begins with the number.
struct FileTag {
  const char* tag;
  const char* path;
  double (*read)(const std::string& path) = ReadNumber;
};

constexpr FileTag kBoardTags[] = {
    {"CPU-USAGE", "/var/run/board/cpu-usage", CpuUsage},  {"RAM-USAGE", "/var/run/board/ram-usage"},
    {"MAC-ADDRESS", "/var/run/board/uuid", Hexadecimal},  {"UPTIME", "/proc/uptime"},
    {"FW-VERSION", "/var/run/board/fw-version", Version}, {"HW-VERSION", "/var/run/board/hw-info", LastThreeCharacters},
    {"MODEM-IMEI", "/var/run/board/modem-imei"},          {"MODEM-TYPE", "/var/run/board/modem-type", ModemType},
};

constexpr FileTag kGsmTags[] = {
    {"RAT-NUMBER", "/var/run/board/gsm-current-rat-num"},
    {"IMSI-NUMBER", "/var/run/board/gsm-imsi"},
    {"INTERNET-STATUS", "/var/run/board/gsm-internet-status"},
    {"OPERATOR-NUMBER", "/var/run/board/gsm-operator-num"},
    {"ROAMING-STATUS", "/var/run/board/gsm-roaming-status"},
    {"SIGNAL-QUALITY", "/var/run/board/gsm-signal-quality-num"},
    {"SIM-STATUS", "/var/run/board/sim-status", SimStatus},
    {"ACTIVE-SIM", "/var/run/board/active-sim"},
};

// The row is looked up once, ignoring case, so an unknown tag fails when the job is made and not
// at a reading. The file itself is read afresh each time.
class FileJob : public Job {
 protected:
  FileJob(const SignalConfig& config, std::span<const FileTag> tags, const char* unknown) : Job(config) {
    const auto found = std::find_if(tags.begin(), tags.end(),
                                    [&](const FileTag& row) { return boost::iequals(config.tag_job_todo, row.tag); });
    if (found == tags.end()) throw std::runtime_error(unknown + config.tag_job_todo);
    file_ = *found;
  }

 private:
  double Read() override { return file_.read(file_.path); }

  FileTag file_{};
};

struct JobBoard : FileJob {
  explicit JobBoard(const SignalConfig& config) : FileJob(config, kBoardTags, kUnknownTag) {}
};

struct JobGSM : FileJob {
  explicit JobGSM(const SignalConfig& config) : FileJob(config, kGsmTags, "Unknown job_todo: ") {}
};

// Unlike the other jobs here, this one compares its tag only when it reads, and with exact case;
// an unknown tag therefore throws at every reading, not on construction.
class JobDate : public Job {
 public:
  using Job::Job;

 private:
  double Read() override {
    const std::time_t now = std::time(nullptr);
    // POSIX does not oblige localtime_r to set the time zone, so tzset has to come before it.
    std::tm local{};
    ::tzset();
    ::localtime_r(&now, &local);
    // struct tm counts years from 1900 and months from 0: 124 and 0 stand for January 2024.
    const std::pair<const char*, int> fields[] = {{"YEAR", local.tm_year + 1900}, {"MONTH", local.tm_mon + 1},
                                                  {"DAY", local.tm_mday},         {"HOUR", local.tm_hour},
                                                  {"MINUTE", local.tm_min},       {"SECOND", local.tm_sec}};
    for (const auto& [name, value] : fields) {
      if (config().tag_job_todo == name) return value;
    }
    throw std::runtime_error(kUnknownTag + config().tag_job_todo);
  }
};

class JobProcess : public Job {
 public:
  using Job::Job;

 private:
  double Read() override {
    // Cut to the length the board library gives for process names, so that a longer configured
    // name can still match a shortened one.
    const std::string wanted = config().tag_job_todo.substr(0, board::kProcessNameLength);
    const std::set<std::string> names = board::GetAllProcesses();
    // An empty text is contained in every name, hence the first test. A part of a name is enough,
    // in any case of letters: "ssh" also finds "sshd". The result is published as 1 or 0.
    return !wanted.empty() && std::any_of(names.begin(), names.end(),
                                          [&](const std::string& name) { return boost::icontains(name, wanted); });
  }
};

// The GSM names stand for whatever cellular interface is found, and ETH0 and ETH1 both search the
// same pair. Any other name is used as it is. The check comes after this choice, so it covers
// found and configured names alike.
std::string ChooseInterface(const std::string& name) {
  std::optional<std::string> interface = name;
  if (name == "UBLOX-GSM" || name == "GSM") interface = board::FindCellularInterface();
  if (name == "ETH0" || name == "ETH1") interface = board::FindInterface({"eth0", "eth1"});
  if (!interface || !quorin::VnStat::IsDatabaseName(*interface)) throw std::runtime_error("Unknown interface " + name);
  return *interface;
}

class JobNetStat : public Job {
 public:
  explicit JobNetStat(const SignalConfig& config)
      : Job(config), vnstat_(ChooseInterface(config.job_todo.job_part), quorin::VnStat::IsDatabaseName) {
    // Checked here because Read takes every tag other than "TX" as "RX".
    if (config.tag_job_todo != "TX" && config.tag_job_todo != "RX") {
      throw std::runtime_error(kUnknownTag + config.tag_job_todo);
    }
  }

 private:
  double Read() override {
    // The totals are asked for only after an update, so that they are current.
    vnstat_.Update();
    return config().tag_job_todo == "TX" ? vnstat_.GetTotalTx() : vnstat_.GetTotalRx();
  }

  quorin::VnStat vnstat_;
};

}  // namespace

std::unique_ptr<Job> MakeJob(const SignalConfig& config) {
  switch (config.job_todo.job_type) {
    case JobToDo::BOARD:
      return std::make_unique<JobBoard>(config);
    case JobToDo::GSM:
      return std::make_unique<JobGSM>(config);
    case JobToDo::DATE:
      return std::make_unique<JobDate>(config);
    case JobToDo::PROCESS:
      return std::make_unique<JobProcess>(config);
    case JobToDo::NETSTAT:
      return std::make_unique<JobNetStat>(config);
    default:
      // The remaining job types are left to MakeSysClassJob, which throws for what it cannot
      // serve.
      return MakeSysClassJob(config);
  }
}

}  // namespace system_probe
