#pragma once

#include <exception>
#include <functional>

#include "quorin/log/log.hpp"

namespace quorin::daemon {

// Stops every part, even when one of them fails to: with Redis gone each part fails in its last records, but each must
// still close its link and clear its tracker file. A failure is logged, after the lead, and goes no further.
template <typename Parts, typename Stop>
void StopEach(const Parts& parts, Stop stop, const char* log_prefix, const char* lead = "") {
  for (const auto& part : parts) {
    try {
      std::invoke(stop, part);
    } catch (const std::exception& error) {
      QLOG_ERROR(log_prefix) << lead << error.what();
    }
  }
}

}  // namespace quorin::daemon
