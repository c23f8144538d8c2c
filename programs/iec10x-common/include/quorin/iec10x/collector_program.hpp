#pragma once

#include "quorin/daemon/description.hpp"

namespace quorin::iec10x {

// The options and texts that the three collectors share. `raw_prefix` is what --raw lets through to the console.
daemon::Description CollectorDescription(std::string name, std::string syslog_ident, std::string log_prefix,
                                         std::string raw_prefix);

// Makes a stop signal a normal end, with status 0.
void EndNormallyOnSignal(daemon::Description& program);

}  // namespace quorin::iec10x
