#include "master_tasks.hpp"

#include <algorithm>

namespace quorin::dnp3 {
namespace {

bool Accepted(const Apdu& response) { return (response.iin & iin::kRefused) == 0; }

class SingleRequest : public MasterTask {
 public:
  SingleRequest(Function function, Bytes objects) : request_{.function = function, .objects = std::move(objects)} {}

  Apdu Request(TimePoint) override { return request_; }
  bool IsPoll() const override { return request_.function == Function::READ; }

  // An outstation that lacks one of the classes or groups of a poll still answers for the others.
  Step OnResponse(const Apdu& response, TimePoint) override {
    return IsPoll() || Accepted(response) ? Step::kDone : Step::kFailed;
  }

 private:
  Apdu request_;
};

class TimeSync : public MasterTask {
 public:
  TimeSync(bool lan, MasterHandler& clock) : lan_(lan), clock_(clock) {}

  Apdu Request(TimePoint now) override {
    if (!measured_) {
      sent_ = now;
      recorded_ = clock_.WallClock();
      return {.function = lan_ ? Function::RECORD_CURRENT_TIME : Function::DELAY_MEASURE};
    }
    ByteWriter out;
    WriteHeader(out, group::kTime, lan_ ? 3 : 1, Qualifier::COUNT_8).U8(1);
    out.UintLe(lan_ ? recorded_ : clock_.WallClock() + one_way_.count(), kTimestampSize);
    return {.function = Function::WRITE, .objects = out.Release()};
  }

  Step OnResponse(const Apdu& response, TimePoint now) override {
    if (!Accepted(response)) return Step::kFailed;
    if (std::exchange(measured_, true)) return Step::kDone;
    if (!lan_) one_way_ = std::max(Duration::zero(), (now - sent_ - ReportedDelay(response)) / 2);
    return Step::kAnotherRequest;
  }

 private:
  static Duration ReportedDelay(const Apdu& response) {
    const std::vector<ObjectBlock> blocks = ReadBlocks(response);
    if (blocks.size() != 1 || blocks[0].group != group::kDelay || blocks[0].count != 1) {
      throw DecodeError("No time delay in the answer");
    }
    const std::uint16_t delay = ByteReader(blocks[0].data.last(2)).U16Le();
    return blocks[0].variation == 1 ? std::chrono::seconds(delay) : Duration(delay);
  }

  bool lan_;
  MasterHandler& clock_;
  bool measured_ = false;
  TimePoint sent_;
  Timestamp recorded_ = 0;
  Duration one_way_{};
};

class CommandTask : public MasterTask {
 public:
  CommandTask(const Command& command, OperateType type, Master::CommandDone done)
      : objects_(EncodeCommand(command)), done_(std::move(done)) {
    constexpr Function kFirstRequest[] = {Function::SELECT, Function::DIRECT_OPERATE, Function::DIRECT_OPERATE_NR};
    function_ = kFirstRequest[static_cast<std::size_t>(type)];
  }

  Apdu Request(TimePoint) override {
    if (function_ == Function::DIRECT_OPERATE_NR)
      result_ = {.state = CommandState::SUCCESS, .status = CommandStatus::SUCCESS};
    return {.function = function_, .objects = objects_};
  }

  // An echo with a refusal in it is a sound exchange; only the command has failed.
  Step OnResponse(const Apdu& response, TimePoint) override {
    const bool select = function_ == Function::SELECT;
    result_ = {.state = select ? CommandState::SELECT_MISMATCH : CommandState::OPERATE_FAIL};
    const std::vector<CommandObject> echo = ReadCommands(response);
    if (echo.size() != 1 || EncodeCommand(echo[0].command) != objects_) return Step::kFailed;

    result_.status = echo[0].status;
    if (!select) {
      result_.state = CommandState::SUCCESS;
    } else if (result_.status != CommandStatus::SUCCESS) {
      result_.state = CommandState::SELECT_FAIL;
    } else {
      result_.state = CommandState::SELECT_SUCCESS;
      function_ = Function::OPERATE;
      return Step::kAnotherRequest;
    }
    return Step::kDone;
  }

  void OnFinished(TaskResult result) override {
    result_.summary = result;
    done_(result_);
  }

 private:
  Function function_;
  Bytes objects_;
  Master::CommandDone done_;
  CommandResult result_;
};

}  // namespace

std::unique_ptr<MasterTask> MakePoll(Bytes headers) {
  return std::make_unique<SingleRequest>(Function::READ, std::move(headers));
}

std::unique_ptr<MasterTask> MakeClearRestart() {
  constexpr std::uint8_t kRestartIndex = 7;
  ByteWriter out;
  WriteHeader(out, group::kIndications, 1, Qualifier::RANGE_8).U8(kRestartIndex).U8(kRestartIndex).U8(0);
  return std::make_unique<SingleRequest>(Function::WRITE, out.Release());
}

std::unique_ptr<MasterTask> MakeSwitchUnsolicited(Function function, Classes classes) {
  return std::make_unique<SingleRequest>(function, ClassHeaders(classes));
}

std::unique_ptr<MasterTask> MakeTimeSync(TimeSyncMode mode, MasterHandler& clock) {
  return std::make_unique<TimeSync>(mode == TimeSyncMode::kLan, clock);
}

std::unique_ptr<MasterTask> MakeCommand(const Command& command, OperateType type, Master::CommandDone done) {
  return std::make_unique<CommandTask>(command, type, std::move(done));
}

}  // namespace quorin::dnp3
