#include "master_station.hpp"

#include "quorin/log/colours.hpp"
#include "quorin/log/log.hpp"

namespace ModbusCollector {
namespace {

namespace colour = quorin::log::colour;
using namespace Modbus;
using quorin::ConnectionsTracker;

constexpr const char* kPrefix = "MODBUS-COLLECTOR";

}  // namespace

MasterStation::MasterStation(boost::asio::io_context& io, const MasterStationConfig& config, LinkLayer& link)
    : id_(config.id),
      alias_(config.alias),
      timeout_(config.timeout),
      retry_count_(config.retry_count),
      link_(link),
      scheduler_(link.scheduler()),
      response_timer_(link.executor()),
      client_(io, "modbus-m-cli-" + alias_),
      cache_(client_),
      commands_(io),
      jobs_(config, *this, link.executor(), {cache_, commands_, config.update}),
      status_(id_, config.status_tags, cache_) {
  if (link_.HasStation(id_)) throw std::runtime_error("Master with same link address(station_id) already configured");
  tracker_ =
      ConnectionsTracker(link_.IsTcp() ? ConnectionsTracker::TCP : ConnectionsTracker::SERIAL, "Modbus-collector",
                         link_.IsTcp() ? "Modbus TCP master" : "Modbus Serial master", link_.Name());
  tracker_.disconnect(link_.Endpoint());
  link_.AddMasterStation(id_, *this);
}

void MasterStation::Start() {
  if (!client_.Start()) throw std::runtime_error(quorin::redis::WithCause("Cannot bind to Redis!", client_.failure()));
  if (!commands_.Start()) {
    throw std::runtime_error(quorin::redis::WithCause("Cannot bind to Command Interface!", commands_.failure()));
  }
  status_.StatusPush(StatusValue::INDETERMINATE);
  jobs_.SetJobsInvalid();
  if (!link_.BeginComm(id_)) {
    throw std::runtime_error(quorin::redis::WithCause("Cannot start link: " + link_.Name(), link_.OpenFailure()));
  }
}

void MasterStation::EndPulses() {
  commands_.Stop();
  jobs_.EndPulses();
}

// Long enough for one answer, but not so long that the service manager takes a stop that waits for a silent slave
// for a hang.
Milliseconds MasterStation::StopBound() const { return std::min<Milliseconds>(timeout_, std::chrono::seconds(5)); }

void MasterStation::Stop(bool write_last_records) {
  EndPulses();
  GoOffline(/*for_good=*/true);
  link_.StopComm(id_);
  tracker_.disconnect(link_.Endpoint());
  // Last, because these throw when Redis is why we stop. A connection that has failed is not made again: a Redis
  // that stalls would hold the stop for another wait.
  if (client_.connected() && write_last_records) {
    status_.StatusPush(StatusValue::INDETERMINATE);
    jobs_.SetJobsInvalid();
  }
  client_.Stop();
}

bool MasterStation::WriteJob(MasterJobIf& job) {
  if (online_) scheduler_.Add(job, *this);
  return online_;
}

void MasterStation::OnLinkUp() {
  if (online_) return;
  QLOG_DEBUG(kPrefix) << "Station's " << alias_ << " link is up";
  status_.StatusPush(StatusValue::ERROR_ON);
  online_ = true;
  jobs_.Initialize(scheduler_, *this);
}

void MasterStation::OnLinkDown() {
  if (!online_) return;
  GoOffline(/*for_good=*/false);
  tracker_.disconnect(link_.Endpoint());
  QLOG_DEBUG(kPrefix) << "Station's " << alias_ << " link is down";
  if (std::exchange(communicating_, false)) status_.StatusPush(StatusValue::ERROR_ON);
  jobs_.SetJobsInvalid();
}

void MasterStation::GoOffline(bool for_good) {
  online_ = false;
  if (active_job_) CompleteActiveJob(for_good ? JobCompletion::STOPPED : JobCompletion::FAILURE_NO_COMMS);
  sequence_ = 0;
  jobs_.DropWrites(for_good);
  scheduler_.SetRunnerOffline(*this);
}

bool MasterStation::RunJob(MasterJobIf& job) {
  if (!online_ || active_job_) return false;
  active_job_ = &job;
  QLOG_DEBUG("JOB") << "Station " << alias_ << " starting job id: " << job.id();
  const ModbusFrame request = job.BuildRequest(sequence_, id_);
  response_timer_.RestartAction(timeout_, [this] { OnResponseTimeout(); });
  QLOG_DEBUG("FRAME") << "Station " << alias_ << " sending request: " << colour::kBoldBlue << request.RequestText();
  // A failed write takes the link down inside this call.
  link_.Transmit(request, timeout_);
  return true;
}

void MasterStation::OnReceive(const ModbusFrame& frame) {
  tracker_.connect(link_.Endpoint());
  if (!active_job_) {
    QLOG_WARN(kPrefix) << colour::kBoldRed << "Station " << alias_ << ": not expecting a response"
                       << (link_.IsTcp() ? " with transaction id: " + std::to_string(frame.transaction_id) : "");
    return;
  }
  if (link_.IsTcp() && frame.transaction_id != sequence_) {
    QLOG_WARN(kPrefix) << colour::kBoldRed << "Station " << alias_
                       << " response with bad sequence: " << frame.transaction_id;
    return CountFailure();
  }

  JobCompletion completion;
  try {
    CountSuccess();
    completion = active_job_->OnResponse(frame);
  } catch (const std::exception&) {
    // Redis is gone. A job that did not end would keep the link from all its stations.
    CompleteActiveJob(JobCompletion::FAILURE_BAD_RESPONSE);
    throw;
  }
  CompleteActiveJob(completion);
}

void MasterStation::OnResponseTimeout() {
  tracker_.disconnect(link_.Endpoint());
  QLOG_NOTICE(kPrefix) << colour::kYellow << "Station " << alias_ << " timeout waiting for response";
  // In this order: the failure may restart the link, which makes a job that is still active due at once.
  CompleteActiveJob(JobCompletion::FAILURE_RESPONSE_TIMEOUT);
  CountFailure();
}

void MasterStation::CompleteActiveJob(JobCompletion completion) {
  response_timer_.Cancel();
  ++sequence_;
  try {
    std::exchange(active_job_, nullptr)->CompleteJob(completion, link_.executor().GetTime());
  } catch (...) {
    // Redis failed a write's answer: the link must stay free for the off writes of the stop that follows.
    scheduler_.CompleteCurrentFor(*this);
    throw;
  }
  scheduler_.CompleteCurrentFor(*this);
}

// An exception answer counts too: the slave is there.
void MasterStation::CountSuccess() {
  failures_ = 0;
  if (!std::exchange(communicating_, true)) status_.StatusPush(StatusValue::ERROR_OFF);
}

void MasterStation::CountFailure() {
  const auto report = [this](const char* what) {
    QLOG_DEBUG(kPrefix) << colour::kBoldRed << "Station " << alias_ << " " << what
                        << (link_.IsTcp() ? ", restarting communication" : "") << " ... " << colour::kReset;
  };
  if (!communicating_) {
    report("failed to initialize");
    if (link_.IsTcp()) link_.RestartComm(id_);
  } else if (++failures_ > retry_count_) {
    communicating_ = false;
    status_.StatusPush(StatusValue::ERROR_ON);
    report("lost connection");
    jobs_.SetJobsInvalid();
  }
}

}  // namespace ModbusCollector
