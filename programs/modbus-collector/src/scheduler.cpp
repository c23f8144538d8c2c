#include "scheduler.hpp"

#include <algorithm>

#include "master_job.hpp"

namespace ModbusCollector {

void MasterSchedulerBackend::Add(MasterJobIf& job, MasterJobHandlerIf& handler) {
  if (std::none_of(records_.begin(), records_.end(), [&](const Record& record) { return record.job == &job; })) {
    records_.push_back({&job, &handler});
  }
  Evaluate();
}

void MasterSchedulerBackend::CompleteCurrentFor(const MasterJobHandlerIf& handler) {
  if (current_.handler != &handler) return;
  const Record done = std::exchange(current_, {});
  if (done.job->IsRecurring()) Add(*done.job, *done.handler);
  Evaluate();
}

void MasterSchedulerBackend::SetRunnerOffline(const MasterJobHandlerIf& handler) {
  if (current_.handler == &handler) current_ = {};
  std::erase_if(records_, [&](const Record& record) { return record.handler == &handler; });
  Evaluate();
}

void MasterSchedulerBackend::Evaluate() {
  if (std::exchange(check_pending_, true)) return;
  executor_.Post([this] {
    check_pending_ = false;
    CheckForJobRun();
  });
}

void MasterSchedulerBackend::CheckForJobRun() {
  if (current_.job || records_.empty()) return;

  // How long a job has been due does not count, so that a write gets ahead of every poll. Ties go to the first.
  const Modbus::TimePoint now = executor_.GetTime();
  const auto rank = [now](const Record& record) {
    return std::pair(std::max(record.job->ExpirationTime(), now), record.job->GetPriority());
  };
  const auto best = std::min_element(records_.begin(), records_.end(),
                                     [&](const Record& left, const Record& right) { return rank(left) < rank(right); });
  if (const Modbus::TimePoint due = best->job->ExpirationTime(); due > now) {
    return job_timer_.RestartAction(due, [this] { CheckForJobRun(); });
  }

  const Record next = current_ = *best;
  records_.erase(best);
  if (!next.handler->RunJob(*next.job)) {
    current_ = {};
    Evaluate();
  }
}

}  // namespace ModbusCollector
