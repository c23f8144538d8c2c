// Preloaded into clockmuxd: writes down what would have been done to the clock, and reports success.
#include <sys/time.h>
#include <sys/timex.h>

#include <cstdio>

namespace {

int Record(const char* call, const timeval& time) {
  std::FILE* log = std::fopen("/run/sandbox/clock", "a");
  if (log == nullptr) return -1;
  std::fprintf(log, "%s %lld %lld\n", call, static_cast<long long>(time.tv_sec), static_cast<long long>(time.tv_usec));
  return std::fclose(log);
}

}  // namespace

extern "C" int settimeofday(const timeval* time, const struct timezone*) noexcept {
  return Record("settimeofday", *time);
}

extern "C" int adjtimex(timex* adjustment) noexcept {
  adjustment->tai = 37;  // the last field, to show that the whole structure travels back
  return Record("adjtimex", adjustment->time) == 0 ? TIME_ERROR : -1;
}
