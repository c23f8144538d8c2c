/*
 * Plays fuzz input as an outstation's frames to a DNP3 master with a class 0 scan, while some
 * steps issue commands. Every command must have had its result once the channel has closed.
 */
#include "quorin/dnp3/master.hpp"

#include "script.hpp"

using namespace quorin::dnp3;

namespace {

class Handler : public MasterHandler {
  void OnOpen() override {}
  void OnClose() override {}
  void OnKeepAlive(bool) override {}
  void OnTaskComplete(TaskResult) override {}
  void OnReadings(const std::vector<Reading>&) override {}
  Timestamp WallClock() override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Script script;
  Handler handler;
  const MasterSettings settings{.time_sync = TimeSyncMode::kNonLan,
                                .disable_unsolicited = false,
                                .unsolicited_classes = kEventClasses,
                                .scans = {{Duration(1000), kClass0}}};
  Master master(script.channel, settings, handler, Script::Verbose());
  if (!script.channel.Add(master)) __builtin_trap();
  int open_commands = 0;
  script.Play({data, size}, false, [&](std::uint8_t choice) {
    ++open_commands;
    // A choice of 7 gives command kind 2 and operate type 1.
    master.Operate({static_cast<Command::Kind>(choice % 5)}, static_cast<OperateType>(choice % 3),
                   [&](const CommandResult&) { --open_commands; });
  });
  script.channel.Closed();
  // Above zero a command never got its result; below zero one was answered twice.
  if (open_commands != 0) __builtin_trap();
  return 0;
}
