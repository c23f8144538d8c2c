#include "iec101_publisher.hpp"

namespace quorin {
namespace {

const daemon::Description kProgram{
    .name = "iec101-publisher",
    .version = "1.9.36",
    .syslog_ident = "iec101s",
    .log_prefix = "IEC101",
    .log_switches = {{"raw,r", "show raw telegram data", {"SERIAL"}},
                     {"frame,f", "show frame data", {"FRAME"}},
                     {"redis,e", "show redis debug information", {"REDIS"}}},
    .syslog_level = 6,
    .verbose_prefixes = {"IEC101", "IEC10X"},
    .log_lines = {.exit_after_signal = {log::kInfo, "Exiting with code {code}"}},
    .exit_codes = {.on_signal = 0},
};

}  // namespace
}  // namespace quorin

int main(int argc, char** argv) {
  return quorin::daemon::Main(quorin::kProgram, argc, argv, quorin::iec101::MakePublisher);
}
