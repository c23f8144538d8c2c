/*
 * Describes the collector to the shared daemon runner, hands it the factory that builds the
 * service, and returns the runner's result as the exit code.
 */
#include "collector.hpp"

namespace quorin {
namespace {

// Each log switch names the prefixes that it turns on, and these must match the ones the code logs
// under. LinkLayer, for example, logs received bytes under "TCP" or "SERIAL", so the raw switch
// has to list both.
const daemon::Description kProgram{
    .name = "modbus-collector",
    .version = "1.2.8",
    .syslog_ident = "modbus-collector",
    .log_prefix = "MODBUS-COLLECTOR",
    .config_help = "config path",
    .log_switches = {{"raw,r", "show raw bytes data", {"SERIAL", "TCP"}},
                     {"frame,f", "show frame data", {"FRAME"}},
                     {"tag,t", "show tag data", {"TAG"}},
                     {"job,j", "show job data", {"JOB"}},
                     {"command,C", "show command data", {"COMMAND"}},
                     {"redis,e", "show command data", {"REDIS"}}},
    .syslog_level = log::kInfo,
    .verbose_from = log::kDebug,
    .verbose_prefixes = {"MODBUS-COLLECTOR", "MODBUS"},
    .stop_signals = {SIGINT, SIGTERM, SIGQUIT},
    .log_lines = {.on_signal = {log::kNotice, "Exiting with signal: {signal_name}"},
                  .exit = {log::kNotice, "Exiting with code {code}"}},
};

}  // namespace
}  // namespace quorin

int main(int argc, char** argv) {
  return quorin::daemon::Main(quorin::kProgram, argc, argv, quorin::modbus::MakeCollector);
}
