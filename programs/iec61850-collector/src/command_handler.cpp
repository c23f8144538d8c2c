#include "command_handler.hpp"

#include <cmath>
#include <utility>

#include "quorin/iec61850-common/adapters.hpp"
#include "quorin/iec61850-common/channel.hpp"
#include "quorin/record_conventions.hpp"

namespace Iec61850Collector {
namespace {

using Iec61850::kCommandLog;
using quorin::RedisRecord;
using Result = stack::ControlClient::Result;

constexpr int kAutomaticRemote = 6;

// clang-format off
constexpr const char* kAddCauses[] = {
    "unknown", "not supported", "blocked by switching hierarchy", "select failed", "invalid position",
    "position reached", "parameter change in execution", "step limit", "blocked by mode", "blocked by process",
    "blocked by interlocking", "blocked by synchrocheck", "already in execution", "blocked by health",
    "1 of N control", "abortion by cancel", "time limit over", "abortion by trip", "object not selected",
    "object already selected", "no access authority", "ended with overshoot", "abortion due to deviation",
    "abortion by communication loss", "abortion by command", "none", "inconsistent parameters",
    "locked by other client"};
// clang-format on

}  // namespace

void CommandQueue::Push(CommandHandler& handler, stack::Value value) {
  entries_.push_back({&handler, std::move(value)});
  Advance();
}

// A command may end inside Run; the loop then goes on in place of a recursion.
void CommandQueue::Advance() {
  if (std::exchange(advancing_, true)) return;
  while (!running_ && !entries_.empty()) {
    running_ = true;
    const Entry entry = entries_.front();
    entry.handler->Run(entry.value, [this] {
      entries_.pop_front();
      running_ = false;
      Advance();
    });
  }
  advancing_ = false;
}

void CommandQueue::FailAll() {
  running_ = false;
  for (const Entry& entry : std::exchange(entries_, {})) entry.handler->OnResult(Result::kOperateFailed);
}

CommandHandler::CommandHandler(quorin::redis::Client& redis, Iec61850::Command command,
                               quorin::CommandMasterInterface& interface, CommandQueue& queue, std::string originator)
    : redis_(redis), command_(std::move(command)), queue_(queue), originator_(std::move(originator)) {
  interface.RegisterCommand(
      command_.signal.input_topic, command_.signal.output_topic,
      [this](const RedisRecord& record) { CommandCallback(record); }, /*select_ms=*/0);
  QLOG_DEBUG(kCommandLog) << "Subscribed to command " << reference();
}

void CommandHandler::Start(stack::Client& connection, Done done) {
  stack::Client::TerminationHandler on_termination;
  if (stack::IsEnhanced(command_.control_model)) {
    on_termination = [this](std::optional<stack::AddCause> failure) { HandleCommandTermination(failure); };
  }
  control_.emplace(connection, reference(), stack::ControlClient::Origin{kAutomaticRemote, originator_},
                   on_termination);
  control_->Open([this, done](bool opened) {
    if (!opened) QLOG_DEBUG(kCommandLog) << "Failed to create control object for " << reference();
    done(true);
  });
}

void CommandHandler::CommandCallback(const RedisRecord& record) {
  redis_.Publish(command_.signal.output_topic, quorin::EchoOf(record).Str());
  QLOG_DEBUG(kCommandLog) << "Received command for " << reference();
  // The execute that follows a select runs the whole sequence of the control model.
  if (record.Exists(RedisRecord::Flag::se)) return;
  auto value = ControlValue(record);
  value ? queue_.Push(*this, std::move(*value)) : PublishTermination(false);
}

// Logs why, when the command cannot be sent.
std::optional<stack::Value> CommandHandler::ControlValue(const RedisRecord& record) const {
  auto value = Iec61850::RedisToMMSAdapter::RedisValueToIec61850MMSCtlValue(record, command_.signal.cdc);
  if (std::isnan(record.value)) {
    QLOG_DEBUG(kCommandLog) << "Value received is not a number (NaN). Skipping";
  } else if (!value) {
    QLOG_ERROR(kCommandLog) << "Value conversion error for signal" << reference();
  } else if (command_.control_model == stack::ControlModel::kStatusOnly) {
    QLOG_DEBUG(kCommandLog) << "Signal isn't marked as controllable. Skipping";
  } else if (!control_ || !control_->open()) {
    QLOG_ERROR(kCommandLog) << "No control object for " << reference();
  } else {
    return value;
  }
  return std::nullopt;
}

void CommandHandler::Run(const stack::Value& value, std::function<void()> done) {
  control_->Command(command_.control_model, value, [this, done = std::move(done)](Result result) {
    OnResult(result);
    done();
  });
}

void CommandHandler::OnResult(Result result) {
  switch (result) {
    case Result::kOperated:
      QLOG_DEBUG(kCommandLog) << reference() << " operated successfully";
      return;
    case Result::kValueDoesNotFit:
      QLOG_ERROR(kCommandLog) << "Value conversion error for signal" << reference();
      break;
    case Result::kSelectFailed:
      QLOG_ERROR(kCommandLog) << "Failed to select " << reference();
      break;
    case Result::kOperateFailed:
      QLOG_ERROR(kCommandLog) << "Failed to operate " << reference();
      break;
  }
  PublishTermination(false);
}

void CommandHandler::HandleCommandTermination(std::optional<stack::AddCause> failure) {
  if (failure) {
    QLOG_ERROR(kCommandLog) << "Received Command Termination- for " << reference();
    QLOG_ERROR(kCommandLog) << "Failure cause for " << reference() << ": " << ControlAddCauseToString(*failure);
  } else {
    QLOG_DEBUG(kCommandLog) << "Received Command Termination for " << reference();
  }
  PublishTermination(!failure);
}

void CommandHandler::PublishTermination(bool positive) {
  RedisRecord record;
  record.Set("cot", quorin::cot::kTermination);
  if (!positive) record.Set("cotn");
  redis_.Publish(command_.signal.output_topic, record.Str());
}

std::string CommandHandler::ControlAddCauseToString(stack::AddCause cause) {
  const auto index = static_cast<std::size_t>(cause);
  return kAddCauses[index < std::size(kAddCauses) ? index : 0];
}

}  // namespace Iec61850Collector
