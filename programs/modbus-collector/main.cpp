#include "quorin/daemon/daemon.hpp"
#include "resources.hpp"

namespace quorin {
namespace {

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

class Collector : public daemon::Service {
 public:
  Collector(boost::asio::io_context& io, const daemon::Config& config) {
    const auto path = config.Get<std::string>("config");
    if (path.empty()) throw daemon::StartError("Incomplete configuration", 1);
    resources_.AddConfig(io, daemon::ReadJsonFile(path));
  }

  void Start() override {
    if (!resources_.StartMasters()) throw daemon::StartError("Failed to start!", 1);
  }

  void Stop() override { resources_.StopMasters(); }

 private:
  Modbus::Resources resources_;
};

}  // namespace
}  // namespace quorin

int main(int argc, char** argv) {
  return quorin::daemon::Main(quorin::kProgram, argc, argv, [](auto& io, const auto& config) {
    return std::make_unique<quorin::Collector>(io, config);
  });
}
