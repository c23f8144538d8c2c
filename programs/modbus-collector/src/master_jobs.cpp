#include "master_jobs.hpp"

#include <algorithm>

#include <set>

#include "quorin/log/log.hpp"
#include "station_config.hpp"

namespace ModbusCollector {

MasterJobs::MasterJobs(const MasterStationConfig& config, MasterApplicationIf& application,
                       Modbus::ExecutorIf& executor, const TagServices& services) {
  const auto write_type = config.multi_write ? WriteFunctionType::MULTI : WriteFunctionType::SINGLE;
  std::set<std::string> write_job_ids;
  for (const JobConfig& job : config.jobs) {
    if (!job.enable) continue;
    const MasterJobIf::Setup setup{job.id, Todo::Parse(job.todo), job.period};
    if (Modbus::IsReadFunction(setup.todo.function)) {
      jobs_.push_back(std::make_unique<MasterPollJob>(application, executor, setup, write_type));
    } else if (write_job_ids.insert(job.id).second) {
      jobs_.push_back(std::make_unique<MasterWriteJob>(application, executor, setup));
    } else {
      QLOG_WARN("JOB") << "Station: " << config.alias << ": skipping a second write job with the id " << job.id;
      continue;
    }
    jobs_.back()->AddTags(job.tags, services);
  }
}

void MasterJobs::Initialize(MasterSchedulerBackend& scheduler, MasterJobHandlerIf& handler) {
  for (const auto& job : jobs_) {
    if (!job->IsRecurring() && !job->HasWrites()) continue;
    QLOG_DEBUG("JOB") << "Adding job " << job->id() << " to scheduler";
    scheduler.Add(*job, handler);
  }
}

void MasterJobs::EndPulses() {
  for (const auto& job : jobs_) job->EndPulses();
}

bool MasterJobs::HasOffWrites() const {
  return std::ranges::any_of(jobs_, [](const auto& job) { return job->HasOffWrites(); });
}

void MasterJobs::DropWrites(bool for_good) {
  for (const auto& job : jobs_) job->DropWrites(for_good);
}

void MasterJobs::SetJobsInvalid() {
  for (const auto& job : jobs_) {
    if (job->IsRecurring()) job->SetTagsToInvalid();
  }
}

}  // namespace ModbusCollector
