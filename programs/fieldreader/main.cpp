#include "field_reader.hpp"

namespace quorin {
namespace {

const daemon::Description kProgram{
    .name = "fieldreader",
    .version = "2.16.11",
    .syslog_ident = "fieldreader",
    .log_prefix = "FIELDREADER",
    .config_help = "Device configuration file",
    .default_config = "/etc/fieldreader.json",
    .text_options = {{"port,p", "show output for one port only"}},
    .log_switches = {{"job,j", "show job results", {"JOB"}},
                     {"tag,t", "show tag results", {"TAG"}},
                     {"cmd,n", "show Command server output", {"COMMAND"}},
                     {"http", "show http data", {"HTTP"}},
                     {"serial,s", "show serial port data", {"SERIAL", "IO", "UNIX"}},
                     {"tcp", "show tcp packets", {"TCP"}},
                     {"raw,f", "show raw dlms packets", {"RAW"}},
                     {"at_cmd,T", "show At-command driver output", {"AT_COMMAND"}},
                     {"aurora,A", "show Aurora driver output", {"AURORA"}},
                     {"ginlong,G", "show Ginlong driver output", {"GINLONG"}},
                     {"kaco,K", "show Kaco driver output", {"KACO"}},
                     {"elgama,E", "show Elgama driver output", {"ELGAMA"}},
                     {"linetroll,L", "show Linetroll driver output", {"LINETROLL"}},
                     {"mbus,B", "show M-Bus driver output", {"MBUS"}},
                     {"modbus,M", "show Modbus driver output", {"MODBUS"}},
                     {"sma-net,S", "show SMA-Net driver output", {"SMA-NET"}},
                     {"solplus,O", "show Solplus driver output", {"SOLPLUS"}},
                     {"vbus,U", "show Vbus driver output", {"VBUS"}},
                     {"qim,W", "show QIM driver output", {"QIM"}},
                     {"windlog,I", "show Windlog driver output", {"WINDLOG"}},
                     {"comlynx", "show ComLynx messages", {"COMLYNX"}},
                     {"powerone", "show PowerOne messages", {"POWERONE"}},
                     {"delta,D", "show Delta messages", {"DELTA"}},
                     {"diehl,H", "show Diehl (Platinum) messages", {"DIEHL"}},
                     {"vestas", "show Vestas driver output", {"VESTAS"}},
                     {"kostal", "show Kostal messages", {"KOSTAL"}},
                     {"iec62056_21", "show IEC62056-21 messages", {"IEC62056_21"}},
                     {"dlms", "show DLMS messages", {"DLMS"}},
                     {"redis,r", "show Redis messages", {"REDIS"}}},
    .syslog_facility = 1,
    .ini_keys = {{"burst_mode", false}},
    .ini_before_help = true,
    .greeting = {daemon::Greeting::kBanner, daemon::Greeting::kVersion},
    .banner =
        "\t\t ,___,\n"
        "\t\t (O,O)\n"
        "\t\t ( v )\n"
        "\t\t--\"-\"--\n",
    .verbose_prefixes = {"FIELDREADER"},
    .log_lines = {.start_failed = {log::kError, "Unexpected error: {error}"},
                  .loop_failed = {log::kError, "Unexpected error: {error}"},
                  .exit = {}},
    .exit_codes = {.start_failed = 1, .loop_failed = 1},
};

}  // namespace
}  // namespace quorin

int main(int argc, char** argv) {
  return quorin::daemon::Main(quorin::kProgram, argc, argv, quorin::fieldreader::MakeFieldReader);
}
