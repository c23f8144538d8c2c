#include "command_queue.hpp"

#include <cmath>
#include <set>

#include "log_prefix.hpp"
#include "quorin/record_conventions.hpp"

namespace quorin::iec103 {
namespace {

// A text that is no record has no value either, and is ignored as such.
bool IsCommand(const CommandRequest& request) {
  if (!std::isfinite(request.value)) {
    QLOG_INFO(kLog) << "Ignoring command: " << request.value;
    return false;
  }
  if (request.status != CommandMessage::kOk) {
    QLOG_WARN(kLog) << "Unknown request: " << request.status;
    return false;
  }
  const std::optional<int> cause = ReadCot(request);
  if (!cause) QLOG_WARN(kLog) << "Ignoring a command with an invalid cot: " << request.Str();
  // It asks to abort a command, and a general command would carry one out.
  if (cause == cot::kDeactivation) QLOG_WARN(kLog) << "Ignoring a deactivation: " << request.Str();
  return cause && *cause != cot::kInterrogated && *cause != cot::kDeactivation;
}

}  // namespace

bool CommandQueue::Start() {
  if (!listener_.Init()) return false;
  for (const auto& entry : config_.signals) {
    // Two signals with one address and one topic must not run a command twice.
    std::set<std::string> topics;
    for (const ::iec10x::Signal& signal : entry.second) {
      if (!topics.insert(signal.input_topic).second) continue;
      listener_.AddListener(signal.input_topic, [this, &entry, &signal](const CommandRequest& request) {
        RequestCallback(entry.first, request, signal);
      });
    }
  }
  return true;
}

void CommandQueue::RequestCallback(const SignalKey& key, const CommandRequest& request,
                                   const ::iec10x::Signal& signal) {
  if (!IsCommand(request)) return;
  Selection& selection = selections_.try_emplace(key, io_).first->second;
  request.Exists(RedisRecord::Flag::se) ? Select(selection, {&signal, request})
                                        : Execute(selection, {&signal, request});
}

void CommandQueue::Execute(Selection& selection, const CommandData& request) {
  if (request.signal->select_ms != 0) {
    if (!selection.active() || selection.value != request.record.value) return Nack(request);
    selection.timer.Cancel();
  }
  pending_.push_back({request.signal, EchoOf(request.record)});
}

void CommandQueue::Select(Selection& selection, const CommandData& request) {
  const ::iec10x::Signal& signal = *request.signal;
  const double wanted = request.record.value;
  const double current = store_.Newest(signal.output_topic).value;
  QLOG_INFO(kLog) << "Command select: " << wanted << " (" << current << ")";
  // This answer only says that the select has arrived; the decision goes to the output topic.
  listener_.Send(CommandResponse(signal.input_topic, EchoOf(request.record)));

  const bool accepted = !selection.active() && wanted != current;
  if (selection.active()) {
    QLOG_INFO(kLog) << "Select still active for " << std::chrono::nanoseconds(selection.timer.remaining()).count();
  } else if (!accepted) {
    QLOG_INFO(kLog) << "Select denied for using same value";
  } else if (signal.select_ms != 0) {
    // Seconds, whatever the key's name says: the configurations in the field count on it.
    QLOG_INFO(kLog) << "Selected for " << signal.select_ms << " seconds";
    selection.value = wanted;
    selection.timer.Start(std::chrono::seconds(signal.select_ms), [this, request] { ExpireSelection(request); });
  }
  store_.Publish(signal.output_topic, EchoOf(request.record, accepted));
}

void CommandQueue::ExpireSelection(CommandData select) {
  QLOG_INFO(kLog) << "Select expired";
  select.record.Set("cot", cot::kTermination);
  select.record.Set("se", 0);
  Nack(std::move(select));
}

GeneralCommand CommandQueue::Take() {
  last_ = std::move(pending_.front());
  pending_.pop_front();
  last_.record.SetType(RedisRecord::Type::DP);
  last_.record.Set(RedisRecord::Flag::cmd);
  store_.Publish(last_.signal->output_topic, last_.record);
  return {last_.signal->function, last_.signal->object_address, last_.record.value};
}

void CommandQueue::NackPendingCommands() {
  for (CommandData& command : std::exchange(pending_, {})) Nack(std::move(command));
}

void CommandQueue::Nack(CommandData command) {
  command.record.Set("cotn");
  store_.Publish(command.signal->output_topic, command.record);
}

}  // namespace quorin::iec103
