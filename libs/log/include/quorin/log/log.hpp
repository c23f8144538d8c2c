#pragma once

#include <cstdint>
#include <sstream>
#include <string>

// Levelled logging to the console and to syslog:
//
//   QLOG_WARN("MODBUS") << "No answer from unit " << unit;
//
// The text is not formatted when its level goes nowhere. Levels and filters are set at start, before any other thread
// logs; the library takes no lock.
#define QLOG(level, prefix)                  \
  !::quorin::log::LevelValid(level) ? void() \
                                    : ::quorin::log::Discard() & ::quorin::log::LogEntry(level, prefix).stream()

#define QLOG_ERROR(prefix) QLOG(::quorin::log::kError, prefix)
#define QLOG_WARN(prefix) QLOG(::quorin::log::kWarning, prefix)
#define QLOG_NOTICE(prefix) QLOG(::quorin::log::kNotice, prefix)
#define QLOG_INFO(prefix) QLOG(::quorin::log::kInfo, prefix)
#define QLOG_DEBUG(prefix) QLOG(::quorin::log::kDebug, prefix)

namespace quorin::log {

// The syslog severities, and two levels of our own.
inline constexpr int kDevel = -2;  // always on the console, never in syslog
inline constexpr int kNowhere = -1;
inline constexpr int kEmergency = 0;
inline constexpr int kAlert = 1;
inline constexpr int kCritical = 2;
inline constexpr int kError = 3;
inline constexpr int kWarning = 4;
inline constexpr int kNotice = 5;
inline constexpr int kInfo = 6;
inline constexpr int kDebug = 7;

void Init(int console_level, int syslog_level, const std::string& title, int facility);

// Whether a message of this level would be written anywhere.
bool LevelValid(int level);
std::string GetLevelStr(int level);

int output_level();
void set_output_level(int level);
int syslog_level();
void set_syslog_level(int level);

// The console shows every prefix until BlockPrefixes is called, and then only the allowed ones.
void AllowPrefix(const std::string& prefix);
void BlockPrefix(const std::string& prefix);
void BlockPrefixes();
bool PrefixAllowed(const std::string& prefix);

// The same for threads, by kernel thread id. The lines of an allowed thread carry its title.
void AllowPid(int thread_id, std::string title);
void BlockPids();
bool PidAllowed(int thread_id);
std::string PidTitle(int thread_id);
int CurrentThreadId();

// One message; it is written when the entry is destroyed.
class LogEntry {
 public:
  LogEntry(int level, std::string prefix, std::string colour = "");
  LogEntry(const LogEntry&) = delete;
  LogEntry& operator=(const LogEntry&) = delete;
  ~LogEntry();

  std::ostringstream& stream() { return stream_; }
  std::string GetTime() const;
  std::string GetLevelString() const;

 private:
  std::ostringstream stream_;
  int level_;
  std::string prefix_;
  std::string colour_;
};

class Syslog {
 public:
  Syslog() = delete;

  static bool Open();
  static void Close();
  static void Log(int level, const std::string& prefix, const std::string& text);

  // LOCAL0 to LOCAL7 for 0 to 7, LOCAL0 for anything else.
  static int GetLocalFacility(int n);

  static int log_level();
  static void set_log_level(int level);  // a negative level is ignored

  // These two take effect when the connection is next opened.
  static void set_facility(int facility);
  static void set_title(const std::string& title);

  // Whether rsyslogd runs.
  static bool IsRunning();
};

// "[01|AB|00] (3B.)"
std::string GetHexStr(const std::uint8_t* data, int length);

template <typename Byte>
std::string GetHexStr(const Byte* data, int length) {
  static_assert(sizeof(Byte) == 1);
  return GetHexStr(reinterpret_cast<const std::uint8_t*>(data), length);
}

template <typename Container>
std::string GetHexStr(const Container& bytes) {
  return GetHexStr(bytes.data(), static_cast<int>(bytes.size()));
}

// Gives both arms of QLOG's condition the type void.
struct Discard {
  void operator&(const std::ostream&) const {}
};

}  // namespace quorin::log
