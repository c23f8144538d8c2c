#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <map>
#include <memory>

#include "core/command_queue.hpp"
#include "core/protocol_base.hpp"

namespace quorin::fieldreader {

// The scheduler of one port: it spreads the jobs of the port's devices over the scan period, publishes their results,
// and lets the waiting commands run before each job. Steps of other ports can run inside its reads; its own never
// overlap, because the next is scheduled only when one has ended.
class PortHandler {
 public:
  using Handlers = std::map<std::string, std::shared_ptr<protocols::ProtocolBase>>;  // by alias

  // There must be a handler. The first one's device sets the timing of the whole port.
  PortHandler(boost::asio::io_context& io, Handlers handlers, bool burst_mode);

  // Listens for commands, publishes every tag as not topical and runs the first job.
  void Start();

  // The event loop must not run again afterwards.
  void Stop();

  const std::string& name() const { return settings_.device; }
  int JobCount() const;

 private:
  using Clock = std::chrono::steady_clock;
  using Step = void (PortHandler::*)();

  void InitValues();
  void DoJobList();
  void JobListWorker();
  void DoJob(protocols::ProtocolBase& handler, const Job& job);
  void PublishTags(const protocols::JobResult& result);
  Clock::time_point NextSlot() const;
  void Schedule(Clock::time_point when, Step step);

  boost::asio::io_context& io_;
  const Handlers handlers_;
  const PortSettings settings_;
  const bool burst_mode_;
  redis::LocalClient client_;
  RecordCache cache_{client_};
  CommandQueue commands_;
  boost::asio::steady_timer timer_;

  Clock::time_point cycle_start_;
  Clock::time_point quiet_until_;  // the end of the poll delay
  Handlers::const_iterator next_handler_;
  std::size_t next_job_ = 0;
  int jobs_started_ = 0;
  std::uint64_t total_job_ms_ = 0;
  std::string text_;  // of the record being published, kept for its room
};

}  // namespace quorin::fieldreader
