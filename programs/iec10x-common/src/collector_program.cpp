#include "quorin/iec10x/collector_program.hpp"

namespace quorin::iec10x {

daemon::Description CollectorDescription(std::string name, std::string syslog_ident, std::string log_prefix,
                                         std::string raw_prefix) {
  return {
      .name = std::move(name),
      .version = "1.9.36",
      .syslog_ident = std::move(syslog_ident),
      .log_prefix = log_prefix,
      .config_help = "config path",
      .log_switches = {{"raw,r", "show raw telegram data", {std::move(raw_prefix)}},
                       {"frame,f", "show frame data", {"FRAME"}},
                       {"redis,e", "show redis messages", {"REDIS"}}},
      .syslog_level = log::kInfo,
      .verbose_prefixes = {log_prefix},
  };
}

void EndNormallyOnSignal(daemon::Description& program) {
  program.exit_codes.on_signal = 0;
  program.log_lines.exit_after_signal = program.log_lines.exit;
}

}  // namespace quorin::iec10x
