#include "collector.hpp"
#include "quorin/iec10x/collector_program.hpp"

int main(int argc, char** argv) {
  const auto program = quorin::iec10x::CollectorDescription("iec103-collector", "iec103m", "IEC103M", "SERIAL");
  return quorin::daemon::Main(program, argc, argv, quorin::iec103::MakeCollector);
}
