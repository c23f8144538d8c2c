#include <syslog.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <system_error>

#include "quorin/log/log.hpp"
#include "quorin/process/process.hpp"

namespace quorin::log {
namespace {

struct Connection {
  int level = kNowhere;
  int facility = LOG_LOCAL0;
  std::string title;
  std::string ident;  // openlog keeps the pointer, so this copy of the title changes only while closed
  std::atomic<bool> open = false;
};

// Never destroyed, so that the destructors of other static objects can still log.
Connection& connection() {
  static auto* const instance = new Connection;
  return *instance;
}

const struct CloseAtExit {
  ~CloseAtExit() { Syslog::Close(); }
} kCloseAtExit;

}  // namespace

bool Syslog::Open() {
  Connection& state = connection();
  if (!state.open.exchange(true)) {
    state.ident = state.title;
    ::openlog(state.ident.empty() ? nullptr : state.ident.c_str(), LOG_PID, state.facility);
  }
  return true;
}

void Syslog::Close() {
  if (connection().open.exchange(false)) ::closelog();
}

void Syslog::Log(int level, const std::string& prefix, const std::string& text) {
  Open();
  if (level >= 0 && level <= log_level()) ::syslog(level, "[%s] %s", prefix.c_str(), text.c_str());
}

int Syslog::GetLocalFacility(int n) { return n >= 0 && n <= 7 ? (16 + n) << 3 : LOG_LOCAL0; }

int Syslog::log_level() { return connection().level; }

void Syslog::set_log_level(int level) {
  if (level < 0) return;
  connection().level = level;
  ::setlogmask(LOG_UPTO(std::min(level, kDebug)));
}

void Syslog::set_facility(int facility) { connection().facility = facility; }
void Syslog::set_title(const std::string& title) { connection().title = title; }

bool Syslog::IsRunning() {
  try {
    return std::strtol(process::Run({"pidof", "-c", "rsyslogd"}).output.c_str(), nullptr, 10) != 0;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace quorin::log
