#include "station_handler.hpp"

#include "log_prefix.hpp"

namespace quorin::iec103 {

using iec10x::StatusType;
using std::chrono::milliseconds;

StationHandler::StationHandler(boost::asio::io_context& io, LinkHandler& link, const StationConfig& config)
    : config_(config),
      link_(link),
      tasks_(config.link_address),
      store_(io, {"iec103m-cli", config.alias, config.status_signals, kLog,
                  "LINK: " + std::to_string(config.link_address)}),
      values_(io, config, store_),
      commands_(io, config, store_),
      tracker_(ConnectionsTracker::SERIAL, "IEC103-collector", config.protocol, config.alias),
      send_timer_(io),
      response_timer_(io),
      gi_timer_(io),
      time_sync_timer_(io) {
  tracker_.disconnect(config.serial.device);
}

bool StationHandler::Start() {
  link_.BindStation(
      config_.link_address, [this] { TxCallback(); }, [this](const Frame& frame) { RxCallback(frame); });
  if (!store_.Start()) return false;
  ReportCommunication(iec10x::kStatusFailed);
  if (!commands_.Start()) return false;
  store_.DeviceStatusPush(StatusType::DEVICE_RUNNING, iec10x::kStatusGood);
  values_.SetAllNotopical();
  StartPoll();
  return true;
}

void StationHandler::Stop() {
  link_.UnBindStation(config_.link_address);
  ResetTimers();
  commands_.Stop();
  // First, because the status records fail when Redis is why we stop.
  tracker_.disconnect_all();
  store_.DeviceStatusPush(StatusType::DEVICE_RUNNING, iec10x::kStatusFailed);
  ReportCommunication(iec10x::kStatusStopped);
  store_.Stop();
}

void StationHandler::StartPoll() {
  ResetTimers();
  link_.ClearTxQueue(config_.link_address);
  error_count_ = 0;
  RunPeriodically(gi_timer_, config_.gi_interval_sec, &MasterTasks::SetGiDue);
  RunPeriodically(time_sync_timer_, config_.time_sync_interval_sec, &MasterTasks::SetTimeSyncDue);
  tasks_.Restart();
  AsyncTaskSend();
}

void StationHandler::StartNextTask() {
  tasks_.StartNextTask(!commands_.empty());
  AsyncTaskSend();
}

void StationHandler::RetryTask() {
  link_.ClearTxQueue(config_.link_address);
  tasks_.RetryTask();
  send_timer_.Start(milliseconds(config_.retry_delay_ms), [this] { AsyncTaskSendCallback(); });
}

void StationHandler::AsyncTaskSend() {
  send_timer_.Start(next_request_ - Timer::Clock::now(), [this] { AsyncTaskSendCallback(); });
}

void StationHandler::AsyncTaskSendCallback() {
  const TaskType task = tasks_.GetActiveTaskType();
  if (task == TaskType::LINK_RESET) commands_.NackPendingCommands();
  if (tasks_.NeedsCommand()) tasks_.SetCommand(commands_.Take());
  link_.SendFrame(tasks_.MakeRequest(), config_.link_address, config_.poll_timeout_ms, task == TaskType::COMMAND);
  next_request_ = Timer::Clock::now() + milliseconds(config_.poll_interval_ms);
}

void StationHandler::TxCallback() {
  tasks_.OnTelegramSent();
  response_timer_.Start(milliseconds(config_.poll_timeout_ms), [this] { TimeoutHandler(); });
}

void StationHandler::TimeoutHandler() {
  tasks_.OnTimeout();
  TaskFailed(ResponseResult::ERROR_NO_RESPONSE);
}

void StationHandler::RxCallback(const Frame& frame) {
  const std::optional<ResponseResult> result = tasks_.OnResponse(frame);
  if (!result) return;
  response_timer_.Cancel();
  *result == ResponseResult::OK ? TaskSucceeded(frame) : TaskFailed(*result);
}

// Here and in TaskFailed the next request is arranged before Redis is written, so that the session goes on if that
// throws.
void StationHandler::TaskSucceeded(const Frame& answer) {
  const SessionState state = tasks_.state();
  error_count_ = 0;
  StartNextTask();

  if (state == SessionState::LINK_STATUS) {
    up_ = true;
    ReportCommunication(iec10x::kStatusGood);
  } else if (state == SessionState::GI) {
    values_.GIFleetingTags();
  } else if (state == SessionState::VALIDATE || state == SessionState::POLL) {
    values_.PushTags(answer, commands_.last_command());
  }
}

void StationHandler::TaskFailed(ResponseResult result) {
  const bool refused = tasks_.GetActiveTaskType() == TaskType::COMMAND && result == ResponseResult::ERROR_BAD_RESPONSE;
  const bool was_up = up_;
  if (!was_up) {
    QLOG_DEBUG(kLog) << "\033[1;31mStation " << config_.link_address << " failed to initialize, restarting ... \033[0m";
  }
  up_ = was_up && ++error_count_ <= config_.retry_count;
  up_ ? RetryTask() : StartPoll();

  if (refused) commands_.NackLastCommand();
  if (was_up && !up_) {
    ReportCommunication(iec10x::kStatusFailed);
    values_.SetAllNotopical();
  }
  QLOG_DEBUG(kLog) << "\033[1;31mStation " << config_.link_address << " error: " << ResponseResultToString(result)
                   << ". Error count: " << error_count_ << ". Link status: " << (up_ ? "Up" : "Down") << "\033[0m";
}

void StationHandler::RunPeriodically(Timer& timer, int interval_sec, void (MasterTasks::*set_due)()) {
  if (interval_sec <= 0) return;
  timer.Start(std::chrono::seconds(interval_sec), [this, &timer, interval_sec, set_due] {
    (tasks_.*set_due)();
    RunPeriodically(timer, interval_sec, set_due);
  });
}

void StationHandler::ResetTimers() {
  for (Timer* timer : {&send_timer_, &response_timer_, &gi_timer_, &time_sync_timer_}) timer->Cancel();
  commands_.EndSelections();
  values_.ResetTimers();
}

void StationHandler::ReportCommunication(int status) {
  status == iec10x::kStatusGood ? tracker_.connect(config_.serial.device) : tracker_.disconnect(config_.serial.device);
  store_.DeviceStatusPush(StatusType::COMMUNICATION_STATUS, status);
}

}  // namespace quorin::iec103
