#include "collector.hpp"
#include "quorin/iec10x/collector_program.hpp"

int main(int argc, char** argv) {
  auto program = quorin::iec10x::CollectorDescription("iec101-collector", "iec101m", "IEC101", "SERIAL");
  program.verbose_prefixes = {"IEC101", "IEC10X", "COMMAND"};
  quorin::iec10x::EndNormallyOnSignal(program);
  return quorin::daemon::Main(program, argc, argv, quorin::iec101::MakeCollector);
}
