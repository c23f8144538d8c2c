#include "debug.hpp"

#include <cstdarg>
#include <cstdio>

namespace clockmuxd {
namespace {

bool enabled = false;

}  // namespace

void EnableDebug() { enabled = true; }

void Debug(const char* format, ...) {
  if (!enabled) return;
  std::va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
}

}  // namespace clockmuxd
