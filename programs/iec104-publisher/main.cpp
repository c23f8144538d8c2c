#include "runner.hpp"

namespace quorin {
namespace {

const daemon::Description kProgram{
    .name = "iec104-publisher",
    .version = "1.10.0",
    .syslog_ident = "iec104s",
    .log_prefix = "IEC104",
    .caption = "Usage: iec104-publisher [options] -c filepath",
    .config_listed_first = true,
    .log_switches = {{"transport,r", "show transport layer info", {"TRANSPORT"}},
                     {"frame,f", "show frame data", {"FRAME"}},
                     {"timeout_count,t", "show t1 t2 t3 count", {"TIMEOUT_COUNT"}},
                     {"redis,e", "show redis messages", {"REDIS"}}},
    .ready_file = daemon::ReadyFile::kKept,
    .syslog_level = 6,
    .ini_keys = {{"tls_path", std::string("/etc/dividor/")}},
    .verbose_prefixes = {"IEC104", "TLS", "IEC10X", "COMMAND"},
    .log_lines = {.on_signal = {}},
    .exit_codes = {.loop_ended = 1},
};

}  // namespace
}  // namespace quorin

int main(int argc, char** argv) {
  return quorin::daemon::Main(quorin::kProgram, argc, argv, quorin::iec104::MakeRunner);
}
