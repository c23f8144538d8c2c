#include "collector.hpp"
#include "quorin/iec10x/collector_program.hpp"

int main(int argc, char** argv) {
  auto program = quorin::iec10x::CollectorDescription("iec104-collector", "iec104m", "IEC104", "TCP");
  program.caption = "Usage: iec104-collector [options] -c filepath";
  program.config_help = "Configuration file location";
  program.config_listed_first = true;
  program.verbose_prefixes.push_back("IEC10X");
  quorin::iec10x::EndNormallyOnSignal(program);
  return quorin::daemon::Main(program, argc, argv, quorin::iec104::MakeCollector);
}
