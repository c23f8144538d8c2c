#pragma once

#include <vector>

#include "executor.hpp"

namespace ModbusCollector {

class MasterJobIf;

// A station, as the scheduler sees it.
class MasterJobHandlerIf {
 public:
  virtual ~MasterJobHandlerIf() = default;

  // False when it cannot run the job. Otherwise it calls CompleteCurrentFor or SetRunnerOffline in the end.
  virtual bool RunJob(MasterJobIf& job) = 0;
};

// Decides which job has a link next. All stations of a link share one, so one request is outstanding at a time. A job
// never starts inside a call to the scheduler.
class MasterSchedulerBackend {
 public:
  explicit MasterSchedulerBackend(Modbus::ExecutorIf& executor) : executor_(executor), job_timer_(executor) {}

  // A job that is waiting already keeps its place.
  void Add(MasterJobIf& job, MasterJobHandlerIf& handler);

  // Frees the link. A recurring job goes to the end of the waiting ones.
  void CompleteCurrentFor(const MasterJobHandlerIf& handler);

  // Forgets the handler's jobs, running or waiting.
  void SetRunnerOffline(const MasterJobHandlerIf& handler);

  // Call when a job's due time or priority has changed.
  void Evaluate();

  // Rising numbers. Among due jobs, the one with the lowest runs first.
  std::uint64_t PriorityRequest() { return next_priority_++; }

 private:
  struct Record {
    MasterJobIf* job = nullptr;
    MasterJobHandlerIf* handler = nullptr;
  };

  void CheckForJobRun();

  Modbus::ExecutorIf& executor_;
  Modbus::TimerRef job_timer_;
  Record current_;
  std::vector<Record> records_;
  std::uint64_t next_priority_ = 0;
  bool check_pending_ = false;
};

}  // namespace ModbusCollector
