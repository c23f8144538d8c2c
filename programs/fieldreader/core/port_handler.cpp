#include "core/port_handler.hpp"

#include <boost/asio/post.hpp>
#include <thread>

#include "quorin/io/stop.hpp"

namespace quorin::fieldreader {

using std::chrono::milliseconds;

PortHandler::PortHandler(boost::asio::io_context& io, Handlers handlers, bool burst_mode)
    : io_(io),
      handlers_(std::move(handlers)),
      settings_(handlers_.begin()->second->device().port_settings),
      burst_mode_(burst_mode),
      client_(io, "fieldreader-pub-" + settings_.device),
      commands_(io, cache_),
      timer_(io) {}

void PortHandler::Start() {
  for (const auto& [alias, handler] : handlers_) commands_.Register(*handler);
  commands_.Start();
  InitValues();
  DoJobList();
}

void PortHandler::Stop() {
  timer_.cancel();
  commands_.Stop();
  client_.Stop();
}

int PortHandler::JobCount() const {
  std::size_t count = 0;
  for (const auto& [alias, handler] : handlers_) count += handler->device().jobs.size();
  return static_cast<int>(count);
}

void PortHandler::InitValues() {
  for (const auto& [alias, handler] : handlers_) {
    for (const Job& job : handler->device().jobs) PublishTags(handler->InitToNT(job));
  }
}

void PortHandler::DoJobList() {
  cycle_start_ = Clock::now();
  jobs_started_ = 0;
  total_job_ms_ = 0;
  next_handler_ = handlers_.begin();
  next_job_ = 0;
  JobListWorker();
}

// Nothing may be thrown from here: inside another port's read it would be taken for a failure of that port's job,
// and this port would never be scheduled again.
void PortHandler::JobListWorker() {
  if (io::StopRequested(io_)) return;
  commands_.RetryOffWrites();
  if (io::StopRequested(io_)) return;
  if (!commands_.empty()) {
    commands_.RunNext();
    // Back through the loop after each command, so that a stop signal is noticed before the next one.
    return Schedule(Clock::now(), &PortHandler::JobListWorker);
  }

  protocols::ProtocolBase& handler = *next_handler_->second;
  const std::vector<Job>& jobs = handler.device().jobs;
  if (next_job_ < jobs.size()) {
    ++jobs_started_;
    DoJob(handler, jobs[next_job_++]);
  }
  if (next_job_ == jobs.size()) {
    ++next_handler_;
    next_job_ = 0;
  }

  if (next_handler_ != handlers_.end()) return Schedule(NextSlot(), &PortHandler::JobListWorker);
  QLOG_DEBUG("JOB") << "[*JOBS*] " << total_job_ms_ << "ms.";
  Schedule(cycle_start_ + milliseconds(settings_.scan_rate_ms), &PortHandler::DoJobList);
}

void PortHandler::DoJob(protocols::ProtocolBase& handler, const Job& job) {
  const milliseconds poll_delay(settings_.poll_delay_ms);
  try {
    std::this_thread::sleep_until(quiet_until_);
    const protocols::JobResult result = handler.PerformJob(job, poll_delay);
    quiet_until_ = Clock::now() + poll_delay;
    if (result.end > result.start) total_job_ms_ += result.end - result.start;
    if (log::LevelValid(log::kDebug)) handler.LogJob(result);
    PublishTags(result);
  } catch (const io::Interrupted&) {
    // The job was broken off by our own stop, which says nothing about the device.
  } catch (const std::exception& error) {
    QLOG_WARN("FIELDREADER") << error.what();
  }
}

void PortHandler::PublishTags(const protocols::JobResult& result) {
  const auto store = [this](const std::string& topic, const RedisRecord& record) {
    text_.clear();
    record.AppendText(text_);
    cache_.Set(topic, text_, /*depth=*/1, /*publish=*/true);
  };
  for (const protocols::TagResult& tag : result.tags) store(tag.tag->output_topic, tag.record);

  RedisRecord summary{.value = static_cast<double>(result.tags.size()), .timestamp = result.end};
  summary.Set(RedisRecord::Flag::nt, !result.success);
  store(result.job->output_topic, summary);
}

PortHandler::Clock::time_point PortHandler::NextSlot() const {
  if (burst_mode_ || JobCount() == 0) return Clock::now();
  return cycle_start_ + milliseconds(settings_.scan_rate_ms / JobCount()) * jobs_started_;
}

void PortHandler::Schedule(Clock::time_point when, Step step) {
  timer_.expires_at(when);
  timer_.async_wait([this, step](const boost::system::error_code& error) {
    // A signal takes two turns of the loop to reach its handler. Posting lets one that has come already go first.
    if (!error) boost::asio::post(io_, [this, step] { (this->*step)(); });
  });
}

}  // namespace quorin::fieldreader
