#include "master_job.hpp"

#include <algorithm>
#include <limits>

#include "quorin/log/colours.hpp"
#include "quorin/log/log.hpp"
#include "station_config.hpp"

namespace ModbusCollector {
namespace {

namespace colour = quorin::log::colour;
using namespace Modbus;

constexpr int kMinRetryFactor = 2;
constexpr int kMaxRetryFactor = 10;
constexpr Milliseconds kLongestOffWriteWait{10'000};
constexpr std::size_t kMostCoilsInAWrite = 1968;

// A tag may hold coils where its job writes registers, or name a function that writes nothing. A single write of a
// wider tag would carry its first coil or register only, and lose the rest whatever they hold.
bool FitsFunction(const ModbusFrame& frame, std::uint8_t function) {
  if (!IsWriteFunction(function)) return false;
  if (function == ModbusFrame::FORCE_MULTIPLE_COILS && frame.coils.size() > kMostCoilsInAWrite) return false;
  const std::size_t count = IsCoilFunction(function) ? frame.coils.size() : frame.registers.size();
  const bool single = function == ModbusFrame::FORCE_SINGLE_COIL || function == ModbusFrame::PRESET_SINGLE_REGISTER;
  return count > 0 && (count == 1 || !single);
}

}  // namespace

void JobBehavior::OnSuccess(TimePoint now) {
  retry_delay_ = kMinRetryFactor * period_;
  expiration_ = now + period_;
}

void JobBehavior::OnFailure(TimePoint now) {
  expiration_ = now + retry_delay_;
  retry_delay_ = std::min(2 * retry_delay_, kMaxRetryFactor * period_);
}

// Until the slave takes the off write, the output may be on: a job that writes outputs only is polled seldom or never,
// and ten of its periods could leave it on for hours. One try in ten seconds still leaves the line to the other jobs.
void JobBehavior::OnFailedOffWrite(TimePoint now) {
  OnFailure(now);
  expiration_ = std::min(expiration_, now + kLongestOffWriteWait);
}

void JobBehavior::Reset() {
  retry_delay_ = kMinRetryFactor * period_;
  expiration_ = TimePoint::min();
}

MasterJobIf::MasterJobIf(MasterApplicationIf& application, ExecutorIf& executor, Setup setup)
    : application_(application), executor_(executor), setup_(std::move(setup)), behavior_(setup_.period) {}

std::uint64_t MasterJobIf::GetPriority() const {
  return HasWrites() ? writes_.front().priority : std::numeric_limits<std::uint64_t>::max();
}

void MasterJobIf::AddTags(const std::vector<TagConfig>& configs, const TagServices& services) {
  for (const TagConfig& config : configs) {
    if (config.enable) tags_.emplace_back(config, setup_.todo, *this, services);
  }
}

void MasterJobIf::SetTagsToInvalid() {
  for (Tag& tag : tags_) tag.PushInvalid();
}

// Nothing is answered once the collector stops: Redis may be why, and a write that ends so gets no result.
MasterJobIf::OutcomeCallback MasterJobIf::Reporting(WriteCallback done) {
  return [this, done = std::move(done)](WriteOutcome outcome) {
    if (!stopping_) done(outcome == WriteOutcome::CONFIRMED);
  };
}

void MasterJobIf::WriteJob(ModbusFrame frame, WriteCallback done) {
  if (!application_.IsOnline()) return done(false);
  Enqueue(std::move(frame), Reporting(std::move(done)), /*waits_for_link=*/false);
}

// An on write without a valid answer may have switched the output on all the same: the command fails at once, and
// the off write follows as after a confirmed one. Only an on write that was refused or never sent has none.
void MasterJobIf::PulseJob(ModbusFrame on, ModbusFrame off, WriteCallback done, Milliseconds duration) {
  if (!application_.IsOnline()) return done(false);
  auto then = [this, off, done, duration](WriteOutcome outcome) {
    if (outcome == WriteOutcome::NOT_WRITTEN) return stopping_ ? void() : done(false);
    const bool fails_now = outcome == WriteOutcome::UNKNOWN;
    const auto pulse = pulses_.emplace(pulses_.end(), executor_, off, fails_now ? [](bool) {} : done);
    // A pulse that the stop finds has no time left.
    if (stopping_) return EndPulse(pulse);
    pulse->timer.StartAction(duration, [this, pulse] { EndPulse(pulse); });
    // Last: Redis may fail the answer, and the off write must follow all the same.
    if (fails_now) done(false);
  };
  Enqueue(std::move(on), std::move(then), /*waits_for_link=*/false, /*opens_pulse=*/true);
}

void MasterJobIf::EndPulse(std::list<Pulse>::iterator pulse) {
  ModbusFrame off = std::move(pulse->off);
  WriteCallback result = std::move(pulse->result);
  pulses_.erase(pulse);
  Enqueue(std::move(off), Reporting(std::move(result)), /*waits_for_link=*/true);
  if (!application_.IsOnline() && HasWrites()) LogOutputOn(writes_.back().frame, /*for_good=*/false);
}

void MasterJobIf::EndPulses() {
  stopping_ = true;
  while (!pulses_.empty()) EndPulse(pulses_.begin());
}

bool MasterJobIf::HasOffWrites() const {
  return std::ranges::any_of(
      writes_, [](const Write& write) { return write.waits_for_link || (write.opens_pulse && write.sent); });
}

void MasterJobIf::Enqueue(ModbusFrame frame, OutcomeCallback done, bool waits_for_link, bool opens_pulse) {
  const std::uint8_t function = ChooseWriteFunction(frame.quantity);
  if (!FitsFunction(frame, function)) {
    QLOG_WARN("JOB") << "Station: " << application_.Name() << ": Job " << id() << " cannot write the tag's data with "
                     << "function " << int{function};
    return done(WriteOutcome::NOT_WRITTEN);
  }
  frame.function = FunctionCode{function};
  writes_.push_back(
      {application_.HighPriorityRequest(), std::move(frame), std::move(done), waits_for_link, opens_pulse});
  behavior_.Reset();
  Schedule();
}

void MasterJobIf::DropWrites(bool for_good) {
  std::vector<OutcomeCallback> failed;
  std::erase_if(writes_, [this, for_good, &failed](Write& write) {
    if (write.waits_for_link) LogOutputOn(write.frame, for_good);
    const bool dropped = for_good || !write.waits_for_link;
    if (dropped && !for_good && !write.answered) failed.push_back(std::move(write.done));
    return dropped;
  });
  // An off write that failed before the link did goes out as soon as the link is back, not after its retry delay.
  if (HasWrites()) behavior_.Reset();
  // None of them was under way: the one that was has been completed before.
  for (const OutcomeCallback& done : failed) done(WriteOutcome::NOT_WRITTEN);
}

void MasterJobIf::LogOutputOn(const ModbusFrame& off, bool for_good) const {
  QLOG(quorin::log::kCritical, "JOB") << "Station: " << application_.Name() << ": Job " << id()
                                      << (for_good ? ": the output stays on, the collector stops before its off write"
                                                   : ": the output is on until the slave takes its off write")
                                      << " (" << off.RequestText() << ")";
}

ModbusFrame MasterJobIf::BuildRequest(std::uint16_t sequence, std::uint8_t station_id) {
  ModbusFrame frame;
  if (HasWrites()) {
    writes_.front().sent = true;
    frame = writes_.front().frame;
  } else {
    frame.function = FunctionCode{setup_.todo.function};
    frame.start = setup_.todo.address;
    frame.quantity = setup_.todo.count;
  }
  frame.transaction_id = sequence;
  frame.address = station_id;
  request_ = {frame.function, frame.start, frame.quantity};
  return frame;
}

JobCompletion MasterJobIf::OnResponse(const ModbusFrame& response) {
  LogJob(response);
  // A serial line has no transaction ids, so this may be the late answer to another job.
  if (response.function != request_.function) return JobCompletion::FAILURE_BAD_RESPONSE;

  bool stored = true;
  if (IsWriteFunction(request_.function)) {
    Write& write = writes_.front();
    write.answered = true;
    write.done(response.exception ? WriteOutcome::NOT_WRITTEN : WriteOutcome::CONFIRMED);
  } else {
    // Every tag, even after one whose topic Redis refuses.
    for (Tag& tag : tags_) stored = tag.Push(response) && stored;
  }
  return response.exception || !stored ? JobCompletion::FAILURE_BAD_RESPONSE : JobCompletion::SUCCESS;
}

void MasterJobIf::CompleteJob(JobCompletion completion, TimePoint now) {
  const bool link_lost = completion == JobCompletion::FAILURE_NO_COMMS || completion == JobCompletion::STOPPED;
  bool off_write_again = false;
  OutcomeCallback failed;
  if (IsWriteFunction(request_.function)) {
    // An off write stays until the slave has answered it, however the attempt failed, the link lost or the answer
    // late or wrong: until then the output may be on. Writing the same off value again is harmless; leaving it out is
    // not. No other write is repeated: without a valid answer it may or may not have been carried out, and it fails.
    Write& write = writes_.front();
    off_write_again = write.waits_for_link && !write.answered;
    if (!off_write_again) {
      // The stop answers none of them, but the on write of a pulse may have been carried out: its off write follows.
      if (!write.answered && (completion != JobCompletion::STOPPED || write.opens_pulse))
        failed = std::move(write.done);
      writes_.pop_front();
    } else if (!link_lost) {
      LogOutputOn(write.frame, /*for_good=*/false);
    }
  }

  if (link_lost) {
    behavior_.Reset();
  } else if (off_write_again) {
    // The link is up, but the slave did not take it: again after the delay of a failed poll, so that a slave that
    // stays silent does not keep the line from the other jobs and stations.
    behavior_.OnFailedOffWrite(now);
    Schedule();
  } else if (HasWrites()) {
    behavior_.Reset();
    Schedule();
  } else if (completion == JobCompletion::SUCCESS) {
    behavior_.OnSuccess(now);
  } else {
    behavior_.OnFailure(now);
  }
  // Last, as its answer throws when Redis is lost.
  if (failed) failed(WriteOutcome::UNKNOWN);
}

void MasterJobIf::LogJob(const ModbusFrame& response) const {
  using namespace colour;
  QLOG_DEBUG("JOB") << (response.exception ? kRed : kGreen) << "[JOB] " << kReset << application_.Name() << ": "
                    << kBlue << "REQ: " << kReset << request_.ToString() << " " << kYellow << "RES: " << kReset
                    << response.ResponseText() << kReset;
}

std::uint8_t MasterPollJob::ChooseWriteFunction(std::uint16_t count) const {
  const bool multiple = count > 1 || write_type_ == WriteFunctionType::MULTI;
  if (IsCoilFunction(todo().function)) {
    return multiple ? ModbusFrame::FORCE_MULTIPLE_COILS : ModbusFrame::FORCE_SINGLE_COIL;
  }
  return multiple ? ModbusFrame::PRESET_MULTIPLE_REGISTERS : ModbusFrame::PRESET_SINGLE_REGISTER;
}

void MasterWriteJob::Schedule() {
  if (application().WriteJob(*this)) return;
  QLOG_WARN("JOB") << "Station: " << application().Name() << ": " << colour::kDimRed << "Job " << id()
                   << " cannot start ..." << colour::kReset;
}

}  // namespace ModbusCollector
