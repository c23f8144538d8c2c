#pragma once

#include "command_queue.hpp"
#include "link_handler.hpp"
#include "master_tasks.hpp"
#include "quorin/connections_tracker.hpp"
#include "value_publisher.hpp"

namespace quorin::iec103 {

// The session with one outstation: it paces and retries the requests, and declares the station up or down.
class StationHandler {
 public:
  // The link and the configuration must outlive the handler.
  StationHandler(boost::asio::io_context& io, LinkHandler& link, const StationConfig& config);

  // False when Redis cannot be reached. The first request leaves from the event loop.
  bool Start();
  void Stop();

 private:
  using Timer = iec10x::CollectorTimer;

  void StartPoll();
  void StartNextTask();
  void RetryTask();
  void AsyncTaskSend();
  void AsyncTaskSendCallback();
  void TxCallback();
  void RxCallback(const Frame& frame);
  void TimeoutHandler();
  void TaskSucceeded(const Frame& answer);
  void TaskFailed(ResponseResult result);
  void RunPeriodically(Timer& timer, int interval_sec, void (MasterTasks::*set_due)());
  void ResetTimers();
  void ReportCommunication(int status);

  const StationConfig& config_;
  LinkHandler& link_;
  MasterTasks tasks_;
  iec10x::StationStore store_;
  ValuePublisher values_;
  CommandQueue commands_;
  ConnectionsTracker tracker_;
  Timer send_timer_, response_timer_, gi_timer_, time_sync_timer_;
  Timer::Clock::time_point next_request_;
  int error_count_ = 0;
  bool up_ = false;
};

}  // namespace quorin::iec103
