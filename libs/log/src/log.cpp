#include "quorin/log/log.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>

#include "quorin/bytes/bytes.hpp"
#include "quorin/log/colours.hpp"
#include "quorin/log/local_time.hpp"

namespace quorin::log {
namespace {

using colour::kReset;

constexpr const char* kUndefined = "UNDEFINED";

struct LevelStyle {
  int level;
  const char* name;
  const char* tag;
};

constexpr LevelStyle kStyles[] = {
    {kEmergency, "EMERG", "\033[7;31m[EMERG] \033[0m"}, {kAlert, "ALERT", "\033[1;31m[ALERT] \033[0m"},
    {kCritical, "CRITIC", "\033[0;31m[CRITIC]\033[0m"}, {kError, "ERROR", "\033[2;31m[ERROR] \033[0m"},
    {kWarning, "WARN", "\033[0;33m[WARN]  \033[0m"},    {kNotice, "NOTICE", "\033[1;34m[NOTICE]\033[0m"},
    {kInfo, "INFO", "\033[0;34m[INFO]  \033[0m"},       {kDebug, "DEBUG", "[DEBUG] "},
    {kDevel, "DEVEL", "\033[0;32m[DEVEL] \033[0m"},
};

LevelStyle StyleOf(int level) {
  for (const LevelStyle& style : kStyles) {
    if (style.level == level) return style;
  }
  return {level, kUndefined, kUndefined};
}

struct Console {
  int level = kDebug;
  bool all_prefixes = true;
  std::set<std::string> prefixes;
  bool all_threads = true;
  std::map<int, std::string> thread_titles;
};

// Never destroyed, so that the destructors of other static objects can still log.
Console& console() {
  static auto* const instance = new Console;
  return *instance;
}

}  // namespace

void Init(int console_level, int syslog_level, const std::string& title, int facility) {
  set_output_level(console_level);
  Syslog::set_log_level(syslog_level);
  Syslog::set_title(title);
  Syslog::set_facility(facility);
}

bool LevelValid(int level) { return level <= console().level || level <= Syslog::log_level() || level == kDevel; }
std::string GetLevelStr(int level) { return StyleOf(level).name; }

int output_level() { return console().level; }
void set_output_level(int level) { console().level = level; }
int syslog_level() { return Syslog::log_level(); }
void set_syslog_level(int level) { Syslog::set_log_level(level); }

void AllowPrefix(const std::string& prefix) { console().prefixes.insert(prefix); }
void BlockPrefix(const std::string& prefix) { console().prefixes.erase(prefix); }
bool PrefixAllowed(const std::string& prefix) { return console().all_prefixes || console().prefixes.contains(prefix); }

void BlockPrefixes() {
  console().all_prefixes = false;
  console().prefixes.clear();
}

void AllowPid(int thread_id, std::string title) { console().thread_titles[thread_id] = std::move(title); }
bool PidAllowed(int thread_id) { return console().all_threads || console().thread_titles.contains(thread_id); }
int CurrentThreadId() { return static_cast<int>(::syscall(SYS_gettid)); }

void BlockPids() {
  console().all_threads = false;
  console().thread_titles.clear();
}

std::string PidTitle(int thread_id) {
  const auto found = console().thread_titles.find(thread_id);
  return found == console().thread_titles.end() ? "" : found->second;
}

LogEntry::LogEntry(int level, std::string prefix, std::string colour)
    : level_(level), prefix_(std::move(prefix)), colour_(std::move(colour)) {}

LogEntry::~LogEntry() {
  const std::string text = stream_.str();
  Syslog::Log(level_, prefix_, text);

  const bool forced = level_ == kDevel;
  if (!forced && (level_ == kNowhere || level_ > output_level() || !PrefixAllowed(prefix_))) return;
  const int thread_id = CurrentThreadId();
  if (!forced && !PidAllowed(thread_id)) return;

  std::string line = GetTime() + " " + GetLevelString();
  if (const std::string title = PidTitle(thread_id); !title.empty()) line += " [" + title + "]";
  line += " " + (colour_.empty() ? prefix_ : colour_ + prefix_ + kReset) + ": " + text + kReset + "\n";

  // One write, so that the lines of threads and of programs that share a console do not mix.
  std::fflush(stdout);
  while (::write(STDOUT_FILENO, line.data(), line.size()) < 0 && errno == EINTR) continue;
}

std::string LogEntry::GetTime() const {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::array<char, 16> fraction{};
  std::snprintf(fraction.data(), fraction.size(), ".%.3d", static_cast<int>(now.tv_nsec / 1'000'000));
  return LocalTimeText(now.tv_sec, "%b %e %X") + fraction.data();
}

std::string LogEntry::GetLevelString() const { return StyleOf(level_).tag; }

std::string GetHexStr(const std::uint8_t* data, int length) {
  const ByteView bytes(data, static_cast<std::size_t>(std::max(length, 0)));
  return "[" + ToHex(bytes, "|") + "] (" + std::to_string(bytes.size()) + "B.)";
}

}  // namespace quorin::log
