#include "log_prefixes.hpp"
#include "publisher.hpp"

namespace quorin {
namespace {

using modbusPublisher::kLogPrefix;

const daemon::Description kProgram{
    .name = "modbus-publisher",
    .version = "1.1.7",
    .log_prefix = kLogPrefix,
    .config_help = "config path",
    .log_switches = {{"raw,r", "show raw telegram data", {"SERIAL"}},
                     {"frame,f", "show frame data", {"FRAME"}},
                     {"serial,s", "show serial port data", {"SERIAL"}},
                     {"tcp", "show tcp packets", {"TCP"}},
                     {"ascii", "show ASCII messages", {"ASCII"}},
                     {"rtu", "show RTU messages", {"RTU"}},
                     {"redis,e", "show redis debug information", {"REDIS"}}},
    .syslog_level = log::kInfo,
    .verbose_prefixes = {kLogPrefix, modbusPublisher::kMinerPrefix},
    .log_lines = {.on_signal = {}, .exit_after_signal = {log::kInfo, "Exiting with code {code}"}},
    .exit_codes = {.start_failed = 1, .loop_failed = 1, .loop_ended = 1, .on_signal = 1},
};

}  // namespace
}  // namespace quorin

int main(int argc, char** argv) {
  return quorin::daemon::Main(quorin::kProgram, argc, argv, quorin::modbus::MakePublisher);
}
