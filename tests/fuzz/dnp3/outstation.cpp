/*
 * Plays fuzz input as a master's frames to a DNP3 outstation whose handler accepts commands and
 * time writes, while some steps update a point.
 */
#include "quorin/dnp3/outstation.hpp"

#include "script.hpp"

using namespace quorin::dnp3;

namespace {

class Handler : public OutstationHandler {
  CommandStatus Select(const Command&) override { return CommandStatus::SUCCESS; }
  CommandStatus Operate(const Command&, OperateType) override { return CommandStatus::SUCCESS; }
  bool NeedsTime() override { return true; }
  bool WriteTime(Timestamp) override { return true; }
  void OnKeepAlive(bool) override {}
  void OnRequest() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The length of the input also varies the settings: 45 bytes give a fragment limit of 35 and,
  // being odd, the event classes as unsolicited.
  OutstationSettings settings{.max_tx_fragment = 30 + size % 40,
                              .unsolicited_classes = size % 2 ? kEventClasses : Classes{}};
  for (std::uint8_t type = 0; type < kPointTypes; ++type) {
    for (const std::uint16_t index : {0, 1, 65535}) {
      settings.points.push_back({static_cast<PointType>(type), index, 1 + type % 3, 0, 1, 3});
    }
  }
  Script script;
  Handler handler;
  Outstation outstation(script.channel, settings, handler, Script::Verbose());
  if (!script.channel.Add(outstation)) __builtin_trap();
  int step = 0;
  script.Play({data, size}, true, [&](std::uint8_t choice) {
    const PointSettings& point = settings.points[choice % settings.points.size()];
    // The step is raised first, so values run 1, 0, 1. The time follows the choice and may go
    // backwards from one update to the next.
    outstation.Update(point.type, point.index, {++step % 2 * 1.0, flag::kOnline, 30000U * choice});
  });
  return 0;
}
