#include "quorin/log/local_time.hpp"

namespace quorin::log {

std::string LocalTimeText(std::time_t seconds, const char* format) {
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[100];
  return {text, std::strftime(text, sizeof text, format, &local)};
}

}  // namespace quorin::log
