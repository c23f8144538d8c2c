#pragma once

#include "quorin/dnp3/master.hpp"

namespace quorin::dnp3 {

// One exchange of a master with its outstation: one request, or two.
class MasterTask {
 public:
  enum class Step { kDone, kAnotherRequest, kFailed };

  virtual ~MasterTask() = default;

  // Called as the request leaves; the master fills in the sequence number.
  virtual Apdu Request(TimePoint now) = 0;

  // Judges the last fragment of the answer. A DecodeError counts as kFailed.
  virtual Step OnResponse(const Apdu& response, TimePoint now) = 0;

  virtual void OnFinished(TaskResult) {}

  // The answer to a poll carries measurements and may come in several fragments.
  virtual bool IsPoll() const { return false; }
};

std::unique_ptr<MasterTask> MakePoll(Bytes headers);
std::unique_ptr<MasterTask> MakeClearRestart();
std::unique_ptr<MasterTask> MakeSwitchUnsolicited(Function function, Classes classes);
std::unique_ptr<MasterTask> MakeTimeSync(TimeSyncMode mode, MasterHandler& clock);
std::unique_ptr<MasterTask> MakeCommand(const Command& command, OperateType type, Master::CommandDone done);

}  // namespace quorin::dnp3
