// Watches the kernel log, and has the board rebooted when the modem's USB serial driver keeps failing.
#include <fcntl.h>
#include <syslog.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <tuple>

#include "quorin/board/files.hpp"
#include "quorin/process/unique_fd.hpp"

namespace {

constexpr std::string_view kSymptom = "failed to get modem status: -32";
constexpr int kSymptomsPerReboot = 11;

bool use_syslog = false;

void Log(int priority, const char* text) {
  if (use_syslog) ::syslog(priority, "%s", text);
}

// The board reboots some time after its heartbeat LED has stopped.
void ScheduleReboot() {
  Log(LOG_NOTICE, "Scheduled a reboot, due to ftdi error.");
  std::ignore = quorin::board::WriteFile("/sys/class/leds/qimbox:blue:heartbeat/trigger", "none");
}

void Watch() {
  const quorin::UniqueFd kernel_log(::open("/dev/kmsg", O_RDONLY));
  if (!kernel_log) return Log(LOG_ERR, "Failed to open log\n");
  ::lseek(kernel_log.get(), 0, SEEK_END);
  std::puts("Ready");
  std::fflush(stdout);

  std::array<char, 4096> record;
  for (int symptoms = 0;;) {
    const ssize_t size = ::read(kernel_log.get(), record.data(), record.size());
    // EPIPE only says that a flood has overwritten records before we read them.
    if (size < 0 && (errno == EPIPE || errno == EINTR)) continue;
    if (size <= 0) return;
    if (std::string_view(record.data(), static_cast<std::size_t>(size)).find(kSymptom) == std::string_view::npos)
      continue;
    symptoms = (symptoms + 1) % kSymptomsPerReboot;
    if (symptoms == 0) ScheduleReboot();
  }
}

}  // namespace

int main(int argc, char** argv) {
  use_syslog = argc == 2 && std::string_view(argv[1]).starts_with("-e");
  if (use_syslog) ::openlog("kmsgdog", LOG_PID, LOG_LOCAL1);
  Log(LOG_INFO, "kmsgdog just started");
  Watch();
  if (use_syslog) ::closelog();
  return 0;
}
