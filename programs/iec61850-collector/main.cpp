#include "configuration.hpp"
#include "log_prefixes.hpp"

int main(int argc, char** argv) {
  using namespace Iec61850Collector;

  quorin::daemon::Description program = Iec61850::DescribeProgram("iec61850-collector", kLog);
  program.log_switches = {{"redis,r", "show redis messages", {"REDIS"}},
                          {"commands,C", "show command messages", {Iec61850::kCommandLog}},
                          {"datasets,D", "show dataset messages", {kDatasetLog}},
                          {"report", "show report messages", {kReportLog}}};

  return quorin::daemon::Main(program, argc, argv, [](auto& io, const quorin::daemon::Config& options) {
    const Iec61850::Json root =
        Iec61850::BlamingTheFile([&] { return Iec61850::ReadConfiguration(options.Get<std::string>("config")); });
    return std::make_unique<Iec61850::Iec61850Manager>(ReadClients(io, root, options.Get<std::string>("tls_path")));
  });
}
