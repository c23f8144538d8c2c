#pragma once

#include <deque>
#include <memory>

#include "quorin/dnp3/command.hpp"
#include "quorin/dnp3/objects.hpp"
#include "quorin/dnp3/station.hpp"

namespace quorin::dnp3 {

enum class TimeSyncMode { kNone, kNonLan, kLan };

// A periodic READ of classes or, when `group` is not 0, of all the objects of that group.
struct Scan {
  Duration period{};  // negative: once per connection
  Classes classes = 0;
  std::uint8_t group = 0;
};

struct MasterSettings {
  LinkSettings link;
  Duration response_timeout = std::chrono::seconds(2);
  std::size_t max_rx_fragment = kMaxFragment;
  TimeSyncMode time_sync = TimeSyncMode::kNone;
  Duration time_sync_period{};  // when not positive, only an outstation that asks gets the time
  bool disable_unsolicited = true;
  Classes unsolicited_classes = 0;
  Classes event_scan_classes = kAllClasses;  // what is read when the outstation reports events
  std::vector<Scan> scans;
};

enum class TaskResult {
  SUCCESS,
  FAILURE_BAD_RESPONSE,
  FAILURE_RESPONSE_TIMEOUT,
  FAILURE_START_TIMEOUT,
  FAILURE_NO_COMMS,
};

// How far a command got. In the first two states nobody knows what the outstation did with it.
enum class CommandState { INIT, SELECT_SUCCESS, SELECT_MISMATCH, SELECT_FAIL, OPERATE_FAIL, SUCCESS };

std::string ToString(TaskResult result);
std::string ToString(CommandState state);

struct CommandResult {
  TaskResult summary = TaskResult::SUCCESS;
  CommandState state = CommandState::INIT;
  CommandStatus status = CommandStatus::UNDEFINED;
};

// Any of these may call the master's public functions.
class MasterHandler {
 public:
  virtual ~MasterHandler() = default;

  virtual void OnOpen() = 0;
  virtual void OnClose() = 0;
  virtual void OnKeepAlive(bool answered) = 0;

  // For every task but a command that asked for no answer and went out.
  virtual void OnTaskComplete(TaskResult result) = 0;

  // Events are confirmed to the outstation only after this has returned.
  virtual void OnReadings(const std::vector<Reading>& readings) = 0;

  virtual Timestamp WallClock() = 0;
};

class MasterTask;

class Master : public Station {
 public:
  using CommandDone = std::function<void(const CommandResult&)>;

  Master(Channel& channel, MasterSettings settings, MasterHandler& handler, Logger logger = {});
  ~Master() override;

  // A command is never repeated. `done` runs exactly once, inside this call when the line is closed.
  void Operate(const Command& command, OperateType type, CommandDone done);

  // Does nothing while the values are fresh: an integrity poll is under way, or one has succeeded since the line
  // opened and since the last failure of a task or keep-alive.
  void DemandIntegrityPoll();

 private:
  // The places in `jobs_`, in order of priority; the periodic scans follow.
  enum JobIndex : std::size_t {
    kClearRestart,
    kDisableUnsolicited,
    kIntegrityPoll,
    kTimeSync,
    kEnableUnsolicited,
    kEventScan,
    kFirstScan,
  };

  struct Job {
    TimePoint due = kNever;
    Duration retry_delay{};  // zero unless the last run failed
    bool holds_back = false;
  };

  struct WaitingCommand {
    std::unique_ptr<MasterTask> task;
    TimePoint start_by;
  };

  struct Running {
    std::unique_ptr<MasterTask> task;
    std::optional<std::size_t> job;  // none for a command
    TimePoint deadline = kNever;
    bool expects_first = true;
    bool saw_events = false;
  };

  void OnOpened() override;
  void OnClosed() override;
  void OnApdu(const Apdu& apdu) override;
  void OnKeepAlive(bool answered) override;
  void Poll() override;
  TimePoint NextDeadline(bool line_is_free) const override;
  bool HoldsLine() const override { return running_.has_value(); }
  bool StartTask(bool commands_only) override;

  std::size_t EligibleJobs() const;
  std::optional<std::size_t> DueJob() const;
  std::unique_ptr<MasterTask> MakeTask(std::size_t job);
  void SendRequest();
  void OnResponse(const Apdu& response);
  void OnUnsolicited(const Apdu& response);
  bool TakeReadings(const Apdu& response);
  void Confirm(const Apdu& response);
  void HeedIndications(const Apdu& response);
  void Demand(std::size_t job);
  void Finish(TaskResult result);
  void Reschedule(std::size_t index, TaskResult result);
  void FailOldestCommand(TaskResult result);

  MasterSettings settings_;
  MasterHandler& handler_;
  std::vector<Job> jobs_;
  std::deque<WaitingCommand> commands_;
  std::optional<Running> running_;
  std::uint8_t sequence_ = 0x0F;  // of the last request, or of the response fragment that is expected next
  std::optional<Apdu> last_unsolicited_;
  Iin last_iin_ = 0;
  TimePoint ignore_need_time_until_;
  bool time_refused_ = false;  // with "function not supported", on this connection
  bool values_fresh_ = false;
};

}  // namespace quorin::dnp3
