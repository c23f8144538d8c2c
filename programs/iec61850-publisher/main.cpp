#include "configuration.hpp"

int main(int argc, char** argv) {
  using namespace Iec61850Publisher;

  quorin::daemon::Description program = Iec61850::DescribeProgram("iec61850-publisher", kLog);
  // The protocol stack is part of the gateway and has its version.
  program.version_line = "Version: " + program.version + "  Library version: " QUORIN_VERSION;
  program.ini_keys.push_back({"models_path", std::string("/etc/iec61850-publisher/models/")});
  program.log_switches = {{"report", "show report messages", {"REPORT"}},
                          {"redis,r", "show redis messages", {"REDIS"}},
                          {"command,C", "show command messages", {Iec61850::kCommandLog}},
                          {"log,L", "show SOE log messages", {"LOG"}}};

  return quorin::daemon::Main(program, argc, argv, [](auto& io, const quorin::daemon::Config& config) {
    const Options options{.tls_path = config.Get<std::string>("tls_path"),
                          .models_path = config.Get<std::string>("models_path"),
                          .log_command_results = config.FlagEnabled("command")};
    return std::make_unique<Iec61850::Iec61850Manager>(Iec61850::BlamingTheFile(
        [&] { return ReadServers(io, Iec61850::ReadConfiguration(config.Get<std::string>("config")), options); }));
  });
}
