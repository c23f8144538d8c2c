#include "master_tasks.hpp"

#include <cmath>
#include <utility>

#include "log_prefix.hpp"
#include "quorin/log/colours.hpp"

namespace quorin::iec103 {
namespace {

using namespace log::colour;

constexpr std::uint8_t kOneElement = 0x81;

// Each in the order of its enumeration.
constexpr const char* kStateNames[] = {"LINK_RESET", "LINK_STATUS", "VALIDATE", "INIT_TIME_SYNC",
                                       "GI",         "POLL",        "TIME_SYNC"};
constexpr const char* kTaskNames[] = {"LINK_STATUS",           "LINK_RESET",    "TIME_SYNC",
                                      "GENERAL_INTERROGATION", "CLASS_REQUEST", "COMMAND"};
constexpr const char* kResultNames[] = {"ERROR_BAD_RESPONSE", "ERROR_NO_RESPONSE", "OK"};

const char* SessionStateToString(SessionState state) { return kStateNames[static_cast<int>(state)]; }
const char* TaskTypeToString(TaskType task) { return kTaskNames[static_cast<int>(task)]; }

struct Step {
  SessionState after;
  SessionState state;
  TaskType task;
};

constexpr Step kStartUp[] = {
    {SessionState::LINK_RESET, SessionState::VALIDATE, TaskType::CLASS_REQUEST},
    {SessionState::VALIDATE, SessionState::LINK_STATUS, TaskType::LINK_STATUS},
    {SessionState::LINK_STATUS, SessionState::INIT_TIME_SYNC, TaskType::TIME_SYNC},
    {SessionState::INIT_TIME_SYNC, SessionState::GI, TaskType::GENERAL_INTERROGATION},
};

template <typename Number>
std::uint8_t Octet(Number number) {
  return static_cast<std::uint8_t>(number);
}

// The SEND/CONFIRM requests; the others are REQUEST/RESPOND or reset the link.
bool SendsUserData(TaskType task) {
  return task == TaskType::TIME_SYNC || task == TaskType::GENERAL_INTERROGATION || task == TaskType::COMMAND;
}

Bytes TimeNow() {
  iec10x::CP56Time2a now;
  now.SetUnixTime(::iec10x::UnixTimeNow());
  return ToBytes(now.octets);
}

}  // namespace

const char* ResponseResultToString(ResponseResult result) { return kResultNames[static_cast<int>(result)]; }

void MasterTasks::Restart() { SetActiveTask(SessionState::LINK_RESET, TaskType::LINK_RESET); }

// While the station's buffer is full (DFC), it is sent no user data: it would refuse or lose what overflows it. Polls
// go on, and their answers say when it has room again.
void MasterTasks::StartNextTask(bool command_pending) {
  for (const Step& step : kStartUp) {
    if (step.after != state_) continue;
    if (!dfc_ || !SendsUserData(step.task)) return SetActiveTask(step.state, step.task);
    // What the start-up still owes the station is made up once it has room.
    gi_due_ = true;
    time_sync_due_ = time_sync_due_ || step.task == TaskType::TIME_SYNC;
    break;
  }
  if (!dfc_ && gi_due_) return SetActiveTask(SessionState::GI, TaskType::GENERAL_INTERROGATION);
  if (!dfc_ && time_sync_due_) return SetActiveTask(SessionState::TIME_SYNC, TaskType::TIME_SYNC);
  SetActiveTask(SessionState::POLL, command_pending && !dfc_ ? TaskType::COMMAND : TaskType::CLASS_REQUEST);
}

// A refused command is over: sent again, it could run long after it was given. A poll takes its turn.
void MasterTasks::RetryTask() {
  command_refused_ ? SetActiveTask(state_, TaskType::CLASS_REQUEST) : SetActiveTask(state_, task_, /*restart=*/true);
}

void MasterTasks::SetActiveTask(SessionState state, TaskType task, bool restart) {
  QLOG_DEBUG(kLog) << kBoldYellow << "Station " << link_address_
                   << (restart ? " restarting task: " : " starting task: ") << TaskTypeToString(task)
                   << ". Session state: " << SessionStateToString(state) << kReset;
  state_ = state;
  task_ = task;
  sent_ = false;
  if (!restart) command_.reset();
}

Bytes MasterTasks::MakeRequest() {
  const Frame frame = CreateRequest();
  QLOG_DEBUG(kLog) << kCyan << "Preparing to send: " << kMagenta << frame << kReset;
  return frame.elements.empty() ? frame.CreateFixed() : frame.CreateVariable();
}

Frame MasterTasks::CreateRequest() {
  switch (task_) {
    case TaskType::LINK_STATUS:
      return CreateFrame(Function::REQUEST_LINK_STATUS);
    case TaskType::LINK_RESET:
      fcb_ = command_refused_ = false;
      return CreateFrame(Function::RESET_CU);
    case TaskType::TIME_SYNC:
      return CreateAsdu(AsduTypeM::SYN_TA, CotM::TIME_SYNC, TimeNow());
    case TaskType::GENERAL_INTERROGATION:
      return CreateAsdu(AsduTypeM::IGI_NA, CotM::INTERROGATION, {Octet(link_address_)});
    case TaskType::CLASS_REQUEST:
      return CreateFrame(gi_in_progress_ || acd_ ? Function::REQUEST_CLASS_1 : Function::REQUEST_CLASS_2);
    case TaskType::COMMAND:
      break;
  }
  const GeneralCommand& command = command_.value();
  const auto dco = Octet(static_cast<int>(std::fmod(command.value, 256)));
  Frame frame = CreateAsdu(AsduTypeM::GRC_NA, CotM::COMMAND, {dco, 0});
  frame.function_type = Octet(command.function_type);
  frame.info_number = Octet(command.info_number);
  return frame;
}

Frame MasterTasks::CreateFrame(Function function) {
  fcv_sent_ = function != Function::RESET_CU && function != Function::REQUEST_LINK_STATUS;
  Frame frame;
  frame.control.octet = iec10x::RequestControlFieldBase<Function>::Make(function, fcb_, fcv_sent_);
  frame.link_address = Octet(link_address_);
  return frame;
}

Frame MasterTasks::CreateAsdu(AsduTypeM type, CotM cause, Bytes element) {
  Frame frame = CreateFrame(Function::SEND_CONFIRM);
  frame.type = Octet(type);
  frame.vsq = kOneElement;
  frame.cause = Octet(cause);
  frame.common_address = frame.link_address;
  frame.function_type = Octet(VariableFrameBase::FunctionType::GLOBAL_FUNCTION);
  frame.elements = std::move(element);
  return frame;
}

std::optional<ResponseResult> MasterTasks::OnResponse(const Frame& frame) {
  QLOG_DEBUG(kLog) << kGreen << frame << kReset;
  // A late frame still ends the interrogation and tells the class to poll next, or class 1 would be polled until the
  // next interrogation ends, and class 2 not at all.
  if (gi_in_progress_ && frame.type == Octet(AsduTypeC::TGI_NA)) {
    QLOG_DEBUG(kLog) << kBoldYellow << "End of General Interrogation";
    gi_in_progress_ = false;
  }
  acd_ = frame.control.acd();
  const bool from_station = !frame.control.prm() && frame.link_address == link_address_;
  if (from_station) {
    if (frame.control.dfc() && !dfc_) QLOG_WARN(kLog) << "DFC indicates an overflow condition";
    dfc_ = frame.control.dfc();
  }
  if (!std::exchange(sent_, false)) return std::nullopt;

  // Any answer from the station, a refusal included, ends the transmission: the next one carries the other FCB. Only
  // silence or a garbled answer, which never gets here, has the same frame repeated.
  if (fcv_sent_ && from_station) fcb_ = !fcb_;
  const bool ok = CheckFrame(frame);
  ok ? OnAccepted() : OnRefused();
  return ok ? ResponseResult::OK : ResponseResult::ERROR_BAD_RESPONSE;
}

// DFC is no refusal: the station has taken the frame, and says only that the next user data would overflow it.
bool MasterTasks::CheckFrame(const Frame& frame) const {
  const bool nack = frame.control.function_code() == Octet(ControlField::FunctionCodeS::NACK);
  const char* fault = frame.link_address != link_address_ ? "Received frame is not related to sent one"
                      : frame.control.prm()               ? "PRM is not valid."
                      : nack                              ? "NACK confirmation received"
                                                          : nullptr;
  if (fault) QLOG_WARN(kLog) << fault;
  return fault == nullptr;
}

void MasterTasks::OnAccepted() {
  command_refused_ = false;
  if (task_ == TaskType::LINK_STATUS) {
    QLOG_INFO(kLog) << "Link " << link_address_ << " status confirm";
  } else if (task_ == TaskType::LINK_RESET) {
    QLOG_INFO(kLog) << "Link FCB " << link_address_ << " was reset";
    fcb_ = true;
  } else if (task_ == TaskType::TIME_SYNC) {
    time_sync_due_ = false;
  } else if (task_ == TaskType::GENERAL_INTERROGATION) {
    gi_due_ = false;
    gi_in_progress_ = true;
  }
}

void MasterTasks::OnRefused() {
  if (task_ == TaskType::LINK_STATUS) QLOG_WARN(kLog) << "Failed to request link " << link_address_ << " status";
  if (task_ == TaskType::LINK_RESET) QLOG_WARN(kLog) << "Failed to reset FCB for link " << link_address_;
  command_refused_ = task_ == TaskType::COMMAND;
}

}  // namespace quorin::iec103
