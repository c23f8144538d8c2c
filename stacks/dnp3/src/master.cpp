#include "quorin/dnp3/master.hpp"

#include <algorithm>

#include "master_tasks.hpp"
#include "names.hpp"

namespace quorin::dnp3 {
namespace {

// The longest pause between two tries, in response time-outs.
constexpr int kMaxRetryFactor = 10;

constexpr Name kResultNames[] = {
    {0, "SUCCESS"},          {1, "FAILURE_BAD_RESPONSE"}, {2, "FAILURE_RESPONSE_TIMEOUT"}, {3, "FAILURE_START_TIMEOUT"},
    {4, "FAILURE_NO_COMMS"},
};

constexpr Name kStateNames[] = {
    {0, "INIT"}, {1, "SELECT_SUCCESS"}, {2, "SELECT_MISMATCH"}, {3, "SELECT_FAIL"}, {4, "OPERATE_FAIL"}, {5, "SUCCESS"},
};

constexpr Name kJobNames[] = {
    {0, "Clear restart"},      {1, "Disable unsolicited"}, {2, "Integrity poll"}, {3, "Time synchronisation"},
    {4, "Enable unsolicited"}, {5, "Event scan"},          {6, "Scan"},
};

Bytes HeadersOf(const Scan& scan) {
  ByteWriter out;
  return scan.group == 0 ? ClassHeaders(scan.classes) : WriteHeader(out, scan.group, 0, Qualifier::ALL).Release();
}

}  // namespace

std::string ToString(TaskResult result) { return NameOf(result, kResultNames); }
std::string ToString(CommandState state) { return NameOf(state, kStateNames); }

Master::Master(Channel& channel, MasterSettings settings, MasterHandler& handler, Logger logger)
    : Station(channel, Role::kMaster, settings.link, settings.max_rx_fragment, std::move(logger)),
      settings_(std::move(settings)),
      handler_(handler),
      jobs_(kFirstScan + settings_.scans.size()) {}

Master::~Master() = default;

void Master::Operate(const Command& command, OperateType type, CommandDone done) {
  commands_.push_back({MakeCommand(command, type, std::move(done)), Now() + settings_.response_timeout});
  if (online()) {
    Wake();
  } else {
    FailOldestCommand(TaskResult::FAILURE_NO_COMMS);
  }
}

void Master::DemandIntegrityPoll() {
  if (values_fresh_ || (running_ && running_->job == kIntegrityPoll)) return;
  Demand(kIntegrityPoll);
  Wake();
}

void Master::OnOpened() {
  std::fill(jobs_.begin(), jobs_.end(), Job{});
  sequence_ = 0x0F;
  last_unsolicited_.reset();
  last_iin_ = 0;
  ignore_need_time_until_ = {};
  time_refused_ = false;
  values_fresh_ = false;

  if (settings_.disable_unsolicited) Demand(kDisableUnsolicited);
  Demand(kIntegrityPoll);
  if (settings_.time_sync_period > Duration::zero()) Demand(kTimeSync);
  Demand(kEnableUnsolicited);
  // The start-up poll reads all that an integrity scan would, so the scan's first turn is a period later.
  for (std::size_t job = kFirstScan; job < jobs_.size(); ++job) {
    const Scan& scan = settings_.scans[job - kFirstScan];
    if (scan.group != 0 || scan.classes != kAllClasses) {
      Demand(job);
    } else if (scan.period > Duration::zero()) {
      jobs_[job].due = Now() + scan.period;
    }
  }
  handler_.OnOpen();
}

void Master::OnClosed() {
  values_fresh_ = false;
  handler_.OnClose();
  if (running_) Finish(TaskResult::FAILURE_NO_COMMS);
  while (!commands_.empty()) FailOldestCommand(TaskResult::FAILURE_NO_COMMS);
}

void Master::OnKeepAlive(bool answered) {
  if (!answered) values_fresh_ = false;
  handler_.OnKeepAlive(answered);
}

void Master::Demand(std::size_t job) {
  if (job == kTimeSync && (settings_.time_sync == TimeSyncMode::kNone || time_refused_)) return;
  if (job == kEnableUnsolicited && settings_.unsolicited_classes == 0) return;
  // A job that waits to be retried keeps its pause.
  if (jobs_[job].retry_delay == Duration::zero() || jobs_[job].due == kNever) {
    jobs_[job].due = std::min(jobs_[job].due, Now());
  }
}

void Master::Poll() {
  if (running_ && Now() >= running_->deadline) Finish(TaskResult::FAILURE_RESPONSE_TIMEOUT);
  while (!commands_.empty() && Now() > commands_.front().start_by) {
    FailOldestCommand(TaskResult::FAILURE_START_TIMEOUT);
  }
}

TimePoint Master::NextDeadline(bool line_is_free) const {
  TimePoint next = running_ ? running_->deadline : kNever;
  if (!commands_.empty()) next = std::min(next, commands_.front().start_by + Duration(1));
  for (std::size_t job = line_is_free ? EligibleJobs() : 0; job-- > 0;) next = std::min(next, jobs_[job].due);
  return next;
}

std::size_t Master::EligibleJobs() const {
  const auto holding = std::find_if(jobs_.begin(), jobs_.end(), [](const Job& job) { return job.holds_back; });
  return holding == jobs_.end() ? jobs_.size() : holding - jobs_.begin() + 1;
}

// The scans are equals: the one that has waited longest goes first.
std::optional<std::size_t> Master::DueJob() const {
  const TimePoint now = Now();
  std::optional<std::size_t> best;
  for (std::size_t job = 0, end = EligibleJobs(); job < end; ++job) {
    if (jobs_[job].due > now) continue;
    if (job < kFirstScan) return job;
    if (!best || jobs_[job].due < jobs_[*best].due) best = job;
  }
  return best;
}

std::unique_ptr<MasterTask> Master::MakeTask(std::size_t job) {
  switch (job) {
    case kClearRestart:
      return MakeClearRestart();
    case kDisableUnsolicited:
      return MakeSwitchUnsolicited(Function::DISABLE_UNSOLICITED, kEventClasses);
    case kIntegrityPoll:
      return MakePoll(ClassHeaders(kAllClasses));
    case kTimeSync:
      return MakeTimeSync(settings_.time_sync, handler_);
    case kEnableUnsolicited:
      return MakeSwitchUnsolicited(Function::ENABLE_UNSOLICITED, settings_.unsolicited_classes);
    case kEventScan:
      return MakePoll(ClassHeaders(settings_.event_scan_classes));
    default:
      return MakePoll(HeadersOf(settings_.scans[job - kFirstScan]));
  }
}

bool Master::StartTask(bool commands_only) {
  if (!commands_.empty()) {
    running_ = Running{std::move(commands_.front().task)};
    commands_.pop_front();
  } else if (const std::optional<std::size_t> job = commands_only ? std::nullopt : DueJob()) {
    jobs_[*job].due = kNever;
    running_ = Running{MakeTask(*job), job};
  } else {
    return false;
  }
  SendRequest();
  return true;
}

void Master::SendRequest() {
  Apdu request = running_->task->Request(Now());
  request.sequence = sequence_ = NextSequence(sequence_);
  running_->deadline = Now() + settings_.response_timeout;
  Send(request);
  // No answer will come, so the handler learns nothing about the outstation from it.
  if (request.function == Function::DIRECT_OPERATE_NR) {
    std::exchange(running_, std::nullopt)->task->OnFinished(TaskResult::SUCCESS);
  }
}

void Master::OnApdu(const Apdu& apdu) {
  if (apdu.function == Function::UNSOLICITED_RESPONSE && apdu.unsolicited && apdu.first && apdu.final) {
    OnUnsolicited(apdu);
  } else if (apdu.function == Function::RESPONSE && !apdu.unsolicited && running_ && apdu.sequence == sequence_ &&
             apdu.first == running_->expects_first) {
    OnResponse(apdu);
  } else {
    Warn("Ignoring an unexpected fragment: " + Describe(apdu));
  }
}

void Master::OnUnsolicited(const Apdu& response) {
  if (response == last_unsolicited_) {
    // The outstation missed our confirmation; its events are stored already, even if a read has brought newer ones
    // since, which this old one must not overwrite.
    Confirm(response);
  } else if (TakeReadings(response)) {
    last_unsolicited_ = response;
  }
  // Also for a repeat: an outstation that has restarted once more announces it with the very same bytes.
  HeedIndications(response);
}

void Master::OnResponse(const Apdu& response) {
  MasterTask& task = *running_->task;
  if (!task.IsPoll()) Confirm(response);
  const bool readable = task.IsPoll() ? TakeReadings(response) : response.final;
  HeedIndications(response);
  if (!readable) return Finish(TaskResult::FAILURE_BAD_RESPONSE);
  if (!response.final) {
    sequence_ = NextSequence(sequence_);
    running_->expects_first = false;
    running_->deadline = Now() + settings_.response_timeout;
    return;
  }

  auto step = MasterTask::Step::kFailed;
  try {
    step = task.OnResponse(response, Now());
  } catch (const DecodeError& error) {
    Warn(std::string("Unreadable response: ") + error.what());
  }
  if (step == MasterTask::Step::kAnotherRequest) return SendRequest();
  Finish(step == MasterTask::Step::kDone ? TaskResult::SUCCESS : TaskResult::FAILURE_BAD_RESPONSE);
}

// An unreadable fragment is not confirmed, so the outstation keeps its events.
bool Master::TakeReadings(const Apdu& response) {
  std::vector<Reading> readings;
  try {
    readings = ReadMeasurements(response);
  } catch (const DecodeError& error) {
    Warn(std::string("Unreadable response: ") + error.what());
    return false;
  }
  const bool has_events = std::any_of(readings.begin(), readings.end(), [](const auto& one) { return one.is_event; });
  if (has_events && !response.unsolicited) running_->saw_events = true;
  // Static values can be read again, so the outstation need not wait while we store them.
  if (!has_events) Confirm(response);
  if (!readings.empty()) handler_.OnReadings(readings);
  if (has_events) Confirm(response);
  return true;
}

void Master::Confirm(const Apdu& response) {
  if (!response.confirm) return;
  Send({.function = Function::CONFIRM, .sequence = response.sequence, .unsolicited = response.unsolicited});
}

// An indication that the outstation never takes back must not keep the line busy for ever.
void Master::HeedIndications(const Apdu& response) {
  const Iin before = std::exchange(last_iin_, response.iin);
  const auto answers = [&](std::size_t job) { return !response.unsolicited && running_->job == job; };
  // An integrity poll that is under way or still to come reads everything that was there before its answer, and that
  // answer tells what is left. An outstation announces its restart, and its events, as soon as the line opens, while
  // the start-up poll is outstanding.
  const bool polling = (running_ && running_->job == kIntegrityPoll) || jobs_[kIntegrityPoll].due != kNever;

  // An integrity poll that is answered with the restart has read the values after it.
  if ((response.iin & ~before & iin::kRestart) != 0) {
    Demand(kClearRestart);
    if (!polling) Demand(kIntegrityPoll);
    Demand(kEnableUnsolicited);
  }
  if ((response.iin & iin::kEventOverflow) != 0 && !polling) Demand(kIntegrityPoll);
  if ((response.iin & iin::kEvents) != 0 && response.final && (answers(kIntegrityPoll) || !polling) &&
      (!answers(kEventScan) || running_->saw_events)) {
    Demand(kEventScan);
  }
  if ((response.iin & iin::kNeedTime) == 0) {
    ignore_need_time_until_ = {};
  } else if (Now() >= ignore_need_time_until_ && !(running_ && running_->job == kTimeSync)) {
    Demand(kTimeSync);
  }
}

void Master::Finish(TaskResult result) {
  const Running ended = *std::exchange(running_, std::nullopt);
  if (result != TaskResult::SUCCESS && result != TaskResult::FAILURE_NO_COMMS) {
    Warn((ended.job ? NameOf(std::min<std::size_t>(*ended.job, kFirstScan), kJobNames) : "Command") +
         " failed: " + ToString(result));
  }
  if (ended.job) Reschedule(*ended.job, result);
  if (result != TaskResult::SUCCESS) {
    values_fresh_ = false;
  } else if (ended.job == kIntegrityPoll) {
    values_fresh_ = true;
  }
  ended.task->OnFinished(result);
  handler_.OnTaskComplete(result);
}

void Master::Reschedule(std::size_t index, TaskResult result) {
  Job& job = jobs_[index];
  const TimePoint now = Now();
  const Duration longest_pause = kMaxRetryFactor * settings_.response_timeout;
  const bool timed_out = result == TaskResult::FAILURE_RESPONSE_TIMEOUT;
  const bool is_poll = index == kIntegrityPoll || index >= kEventScan;

  // An outstation that ignores the time must still be polled.
  job.holds_back = timed_out && index < kEventScan && index != kTimeSync;
  if (timed_out || (is_poll && result != TaskResult::SUCCESS)) {
    job.retry_delay = std::clamp(2 * job.retry_delay, settings_.response_timeout, longest_pause);
    job.due = now + job.retry_delay;
    return;
  }

  job.retry_delay = {};
  Duration period{-1};
  if (index >= kFirstScan) period = settings_.scans[index - kFirstScan].period;
  if (index == kTimeSync) {
    // An outstation without the function would refuse the time every period, and each third refusal would report it
    // lost. The refusing answer is the last one seen.
    if (result == TaskResult::FAILURE_BAD_RESPONSE && (last_iin_ & iin::kFunctionNotSupported) != 0) {
      time_refused_ = true;
      Warn("The outstation does not take the time: no more time synchronisation until the line opens again");
      return;
    }
    period = settings_.time_sync_period;
    if ((last_iin_ & iin::kNeedTime) != 0) {
      ignore_need_time_until_ = result == TaskResult::SUCCESS ? now + longest_pause : kNever;
    }
  }
  if (period > Duration::zero()) job.due = now + period;
}

void Master::FailOldestCommand(TaskResult result) {
  const std::unique_ptr<MasterTask> task = std::move(commands_.front().task);
  commands_.pop_front();
  Warn("Command not sent: " + ToString(result));
  values_fresh_ = false;
  task->OnFinished(result);
  handler_.OnTaskComplete(result);
}

}  // namespace quorin::dnp3
