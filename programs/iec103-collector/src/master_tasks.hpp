#pragma once

#include "quorin/iec10x/iec103_frame.hpp"

namespace quorin::iec103 {

enum class SessionState { LINK_RESET, LINK_STATUS, VALIDATE, INIT_TIME_SYNC, GI, POLL, TIME_SYNC };
enum class TaskType { LINK_STATUS, LINK_RESET, TIME_SYNC, GENERAL_INTERROGATION, CLASS_REQUEST, COMMAND };
enum class ResponseResult { ERROR_BAD_RESPONSE, ERROR_NO_RESPONSE, OK };

const char* ResponseResultToString(ResponseResult result);

struct GeneralCommand {
  int function_type = 0;
  int info_number = 0;
  double value = 0;  // finite
};

// The requests to one station and its link layer: which task comes next, its frame, and what the answer means. It
// knows no port and no timer.
class MasterTasks {
 public:
  explicit MasterTasks(int link_address) : link_address_(link_address) {}

  // Each makes a task the active one: the link reset, the one that follows a success, the one that follows a failure.
  void Restart();
  void StartNextTask(bool command_pending);
  void RetryTask();

  void SetGiDue() { gi_due_ = true; }
  void SetTimeSyncDue() { time_sync_due_ = true; }

  // A command task needs its command before the first request, and keeps it for the retries.
  bool NeedsCommand() const { return task_ == TaskType::COMMAND && !command_; }
  void SetCommand(const GeneralCommand& command) { command_ = command; }

  Bytes MakeRequest();
  void OnTelegramSent() { sent_ = true; }

  // Nothing for a late or duplicate frame: only a request that is on the line takes an answer.
  std::optional<ResponseResult> OnResponse(const Frame& frame);
  void OnTimeout() { sent_ = false; }

  SessionState state() const { return state_; }
  TaskType GetActiveTaskType() const { return task_; }

 private:
  using Function = ControlField::FunctionCodeM;

  void SetActiveTask(SessionState state, TaskType task, bool restart = false);
  Frame CreateFrame(Function function);
  Frame CreateAsdu(AsduTypeM type, CotM cause, Bytes element);
  Frame CreateRequest();
  bool CheckFrame(const Frame& frame) const;
  void OnAccepted();
  void OnRefused();

  const int link_address_;
  SessionState state_ = SessionState::LINK_RESET;
  TaskType task_ = TaskType::LINK_RESET;
  std::optional<GeneralCommand> command_;
  bool sent_ = false;
  bool fcb_ = false;
  bool fcv_sent_ = false;
  bool acd_ = false;
  bool dfc_ = false;              // by the station's latest answer: it has no room for user data
  bool command_refused_ = false;  // by the latest answer
  bool gi_due_ = false;
  bool time_sync_due_ = false;
  bool gi_in_progress_ = false;
};

}  // namespace quorin::iec103
