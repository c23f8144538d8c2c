#pragma once

#include "master_job.hpp"
#include "scheduler.hpp"

namespace ModbusCollector {

struct MasterStationConfig;

// The enabled jobs of one station, in the order of the configuration.
class MasterJobs {
 public:
  MasterJobs(const MasterStationConfig& config, MasterApplicationIf& application, Modbus::ExecutorIf& executor,
             const TagServices& services);

  // At link up: hands over the poll jobs, and the write jobs whose off write has been waiting.
  void Initialize(MasterSchedulerBackend& scheduler, MasterJobHandlerIf& handler);

  void EndPulses();
  bool HasOffWrites() const;
  void DropWrites(bool for_good);
  void SetJobsInvalid();

 private:
  std::vector<std::unique_ptr<MasterJobIf>> jobs_;
};

}  // namespace ModbusCollector
