#include "gateway/qim_handler.hpp"

#include <cmath>
#include <sstream>

#include "quorin/board/files.hpp"
#include "quorin/board/processes.hpp"
#include "quorin/board/sysfs.hpp"
#include "quorin/board/vnstat.hpp"

namespace quorin::protocols {
namespace {

using JobType = QimHandler::JobType;

constexpr const char* kPrefix = "QIM";

struct JobWord {
  std::string_view word;
  std::size_t parts;
  JobType type;
};

constexpr JobWord kJobWords[] = {
    {"gpio", 1, JobType::kGpio},       {"gpio", 3, JobType::kGpioOutput}, {"board", 1, JobType::kBoard},
    {"netstat", 2, JobType::kTraffic}, {"smsstat", 1, JobType::kSms},     {"led", 1, JobType::kLed},
    {"process", 1, JobType::kProcess},
};

// Board files that newer firmware keeps under another name.
constexpr std::pair<std::string_view, const char*> kRenamedFiles[] = {
    {"gsm-sigquality", "gsm-signal-quality-num"},
    {"internet-status", "gsm-internet-status"},
};

// The todo of a GPIO or LED tag. A leading "!" inverts it.
struct Line {
  explicit Line(const std::string& todo) : inverted(todo.starts_with('!')), name(todo.substr(inverted ? 1 : 0)) {}

  bool inverted;
  std::string name;
};

double ReadGpio(const std::string& todo) {
  const Line line(todo);
  return board::SysGpio(std::stoi(line.name)).Value() != line.inverted;
}

double ReadLed(const std::string& todo) {
  const Line line(todo);
  const double brightness = board::SysLed(line.name).Brightness();
  return line.inverted ? 1 - brightness : brightness;
}

std::string LastWord(const std::string& text) {
  std::istringstream words(text);
  std::string last;
  for (std::string word; words >> word;) last = word;
  return last;
}

double ReadBoardValue(const std::string& todo) {
  const std::string folder = "/run/board/";
  std::string path = folder + todo;
  for (const auto& [name, newer] : kRenamedFiles) {
    if (todo == name && board::DoesFileExist(folder + newer)) path = folder + newer;
  }
  const std::optional<std::string> content = board::ReadFile(path);
  if (!content) throw std::runtime_error("Could not read file: " + path);
  // The CPU file ends with the idle share.
  return todo == "cpu-usage" ? 100 - board::LeadingNumber(LastWord(*content)) : board::LeadingNumber(*content);
}

TagResult InvalidTag(const Tag& tag) {
  const std::string error = "Invalid tag job: " + tag.todo;
  QLOG_DEBUG(kPrefix) << error;
  return TagFailure(tag, error);
}

std::string Whole(double value) { return std::to_string(field::TruncateToInt64(value)); }

}  // namespace

JobType QimHandler::GetJobType(const std::string& text) {
  const std::vector<std::string> parts = field::Split(text, "|");
  for (const JobWord& row : kJobWords) {
    if (parts.size() == row.parts && parts.front() == row.word) return row.type;
  }
  return JobType::kUnknown;
}

bool QimHandler::FetchData(const std::string& todo) {
  const std::vector<std::string> parts = field::Split(todo, "|");
  job_type_ = GetJobType(todo);
  values_.clear();
  switch (job_type_) {
    case JobType::kGpio:
      return ReadTags(todo, ReadGpio);
    case JobType::kLed:
      return ReadTags(todo, ReadLed);
    case JobType::kBoard:
      return ReadTags(todo, ReadBoardValue);
    case JobType::kGpioOutput:
      board::SysGpio(std::stoi(parts[1])).Value(std::stoi(parts[2]) != 0);
      return true;
    case JobType::kTraffic:
      ReadTraffic(parts[1]);
      return true;
    case JobType::kSms:
      ReadSmsCounters();
      return true;
    case JobType::kProcess:
      processes_ = board::GetAllProcesses();
      return true;
    case JobType::kUnknown:
      break;
  }
  last_error_ = "Unknown job type";
  return false;
}

// Succeeds when at least one tag could be read.
bool QimHandler::ReadTags(const std::string& job_todo, double (*read)(const std::string&)) {
  for (const Job& job : device().jobs) {
    if (job.todo != job_todo) continue;
    for (const Tag& tag : job.tags) {
      try {
        values_.insert_or_assign(tag.todo, read(tag.todo));
      } catch (const std::exception& error) {
        Fail(kPrefix, error.what());
      }
    }
  }
  return !values_.empty();
}

void QimHandler::ReadTraffic(std::string interface) {
  if (interface == "gsm" || interface == "ublox-gsm") interface = board::FindCellularInterface().value_or(interface);
  VnStat traffic(interface);
  traffic.Update();
  rx_ = traffic.GetTotalRx();
  tx_ = traffic.GetTotalTx();
}

void QimHandler::ReadSmsCounters() {
  for (const std::string name : {"received", "sent", "failed", "call"}) {
    // A counter has no file until it has counted something.
    const std::string content = board::ReadFile("/var/spool/sms/counters/" + name + "-counter").value_or("");
    values_[name] = static_cast<double>(field::TruncateToInt64(board::LeadingNumber(content)));
  }
}

TagResult QimHandler::FetchTag(const Tag& tag) {
  switch (job_type_) {
    case JobType::kGpio: {
      TagResult result = Lookup(tag, "No such GPIO");
      if (values_.contains(tag.todo)) result.record.SetType(RedisRecord::Type::SP);
      return result;
    }
    case JobType::kLed:
      return Lookup(tag, "No such LED");
    case JobType::kBoard:
      return Lookup(tag, "Not available");
    case JobType::kTraffic:
      if (tag.todo == "RX") return TagValue(tag, rx_);
      if (tag.todo == "TX") return TagValue(tag, tx_);
      return InvalidTag(tag);
    case JobType::kSms:
      return values_.contains(tag.todo) ? TagValue(tag, values_[tag.todo]) : InvalidTag(tag);
    case JobType::kProcess:
      if (tag.todo.empty()) return InvalidTag(tag);
      return TagValue(tag, processes_.contains(tag.todo.substr(0, board::kProcessNameLength)));
    default:
      return TagFailure(tag, "Invalid job type");
  }
}

TagResult QimHandler::Lookup(const Tag& tag, const char* missing) const {
  const auto found = values_.find(tag.todo);
  return found == values_.end() ? TagFailure(tag, missing) : TagValue(tag, found->second);
}

bool QimHandler::SetTag(const TagResult& value) {
  const RedisRecord& record = value.record;
  const JobType type = GetJobType(value.tag->job_todo);
  if (record.Exists(RedisRecord::Flag::nt) || !std::isfinite(record.value)) return false;
  if (type != JobType::kGpio && type != JobType::kLed) return false;

  const bool level = (field::TruncateToInt64(record.value) & 1) != 0;
  const Line line(value.tag->todo);
  if (type == JobType::kGpio) {
    QLOG_DEBUG(kPrefix) << "Setting GPIO " << value.tag->todo << " to " << level;
    board::SysGpio(std::stoi(line.name)).Value(level != line.inverted);
  } else {
    QLOG_DEBUG(kPrefix) << "Setting LED " << value.tag->todo << " to " << record.value;
    board::SysLed(line.name).Brightness(level != line.inverted ? 1.0 : 0.0);
  }
  return true;
}

std::string QimHandler::GetResultStr() {
  const auto value = [this](const char* key) { return values_.contains(key) ? values_[key] : 0; };
  switch (job_type_) {
    case JobType::kGpioOutput:
      return "GPIO was set";
    case JobType::kTraffic:
      return "RX: " + std::to_string(rx_) + " MiB, TX: " + std::to_string(tx_) + " MiB";
    case JobType::kSms:
      return "sent: " + Whole(value("sent")) + " received: " + Whole(value("received")) +
             " failed: " + Whole(value("failed")) + " calls: " + Whole(value("call"));
    case JobType::kProcess:
    case JobType::kUnknown:
      return "Unsupported job";
    default:
      break;
  }
  std::string text;
  for (const auto& [todo, number] : values_) {
    text += todo + " = " + (job_type_ == JobType::kGpio ? Whole(number) : std::to_string(number)) + " ";
  }
  return text.empty() ? "NA" : text;
}

}  // namespace quorin::protocols
