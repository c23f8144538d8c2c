/*
 * Receives commands on registered channels and passes them to their handlers, directly when the
 * select time is 0 and otherwise after a matching select. ListenerCallback filters and routes each
 * request; the select window itself lives in the channel's CommandConfig. Direct answers go out
 * through the listener, while the verdict on a select and its expiry go to the feedback key.
 * Commands have to be registered before Start, which subscribes the channels known at that moment.
 */
#include "quorin/command_master_interface.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "command_exchange.hpp"
#include "quorin/log/log.hpp"
#include "quorin/record_conventions.hpp"

namespace quorin {

std::optional<double> CommandConfig::GetFeedbackValue() {
  try {
    // The std::invalid_argument and std::out_of_range of a failed parse are both std::logic_error.
    // The empty result makes Select refuse with kInvalidValue.
    return cache_.Get(feedback_key, true).value;
  } catch (const std::logic_error&) {
    QLOG_WARN(kCommandPrefix) << "The feedback value of " << feedback_key << " is not a record";
    return std::nullopt;
  }
}

void CommandMasterInterface::RegisterCommand(const std::string& channel, const std::string& feedback_key,
                                             Handler handler, int select_ms) {
  auto config = std::make_shared<CommandConfig>(io_, cache_);
  config->channel = channel;
  config->feedback_key = feedback_key;
  config->handler = std::move(handler);
  config->select_ms = select_ms;
  // Registering a channel again replaces its entry, but a subscription already made keeps the old
  // configuration through its shared pointer.
  commands_[channel] = std::move(config);
}

bool CommandMasterInterface::Start() {
  // A second Start must not leave two callbacks on a channel: each command would run twice.
  listener_.Stop();
  if (!listener_.Init()) return false;
  for (const auto& entry : commands_) {
    listener_.AddListener(entry.first, [this, config = entry.second](const CommandRequest& request) {
      ListenerCallback(config, request);
    });
  }
  return true;
}

void CommandMasterInterface::Stop() {
  listener_.Stop();
  lifetime_.Reset();
  // Cancels the running timers, so a window that was open at the stop does not publish an expiry.
  for (const auto& entry : commands_) entry.second->Deselect();
}

void CommandMasterInterface::Publish(const std::string& key, const RedisRecord& record) {
  listener_.publisher().Publish(key, record.Str());
}

void CommandMasterInterface::ListenerCallback(const std::shared_ptr<CommandConfig>& command,
                                              const CommandRequest& request) {
  if (!IsCommand(request)) return;
  CommandConfig& config = *command;
  // A device has nothing to cancel a command with: carried out, a deactivation would be the activation it calls off.
  if (ReadCot(request) == cot::kDeactivation) {
    QLOG_WARN(kCommandPrefix) << "Ignoring a deactivation: " << config.channel << " -> " << request.Str();
    return;
  }
  if (config.select_ms == 0) {
    QLOG_INFO(kCommandPrefix) << " < Command: " << config.channel << " -> " << request.Str();
    QLOG_INFO(kCommandPrefix) << " > ACK: " << config.channel << " -> " << request.Str();
    PostHandler(config, request);
  } else if (request.Exists(RedisRecord::Flag::se)) {
    HandleSelect(config, request);
  } else {
    HandleExecute(config, request);
  }
}

void CommandMasterInterface::HandleSelect(CommandConfig& config, const CommandRequest& request) {
  QLOG_INFO(kCommandPrefix) << " < Command select: " << config.channel << " -> " << request.Str();
  // This answer only says that the select has arrived; the decision goes to the feedback key.
  CommandResponse answer(config.channel, EchoOf(request));
  // Goes out before Select decides, so it never carries `cotn`. The same object is then reused for
  // the verdict.
  listener_.Send(answer);
  QLOG_INFO(kCommandPrefix) << " > ACK: " << config.channel << " -> " << answer.Str();

  // The key and the request are copied because the timer fires long after this call's references
  // are gone.
  auto on_expiry = lifetime_.Guard([this, key = config.feedback_key, request] { PublishExpiry(key, request); });
  // A second select within the window is refused and leaves the first value and its deadline in
  // place. With a feedback of 1, selecting 1 is refused as an invalid value.
  const SelectResult result = config.Select(request.value, config.select_ms, on_expiry);
  const char* verdict = "positive ACT_CON:";
  if (result == SelectResult::kSelected) {
    QLOG_INFO(kCommandPrefix) << "Selected for " << config.select_ms << "ms";
  } else {
    answer.Set("cotn");
    verdict = result == SelectResult::kAlreadySelected ? "negative ACT_CON (already selected):"
                                                       : "negative ACT_CON (invalid value):";
  }
  QLOG_INFO(kCommandPrefix) << " > Command select " << verdict << config.feedback_key << " -> " << answer.Str();
  Publish(config.feedback_key, answer);
}

void CommandMasterInterface::HandleExecute(CommandConfig& config, const CommandRequest& request) {
  QLOG_INFO(kCommandPrefix) << " < Command execute: " << request.Str();
  CommandResponse answer(config.channel, request);
  // Read once, so that the decision and the logged reason agree even if the window runs out in
  // between.
  const bool selected = config.IsSelected();
  const char* verdict = "ACK";
  if (selected && request.value == config.selected_value()) {
    // Closing the window first makes one select good for one execute and keeps the expiry from
    // being published. A mismatch leaves the window open: after selecting 5, an execute of 6 is
    // refused, yet 5 still works until the deadline.
    config.Deselect();
    PostHandler(config, request);
  } else {
    answer.Set("cotn");
    verdict = selected ? "NACK (selected value mismatch)" : "NACK (select required)";
  }
  QLOG_INFO(kCommandPrefix) << " > " << verdict << ": " << config.channel << " -> " << answer.Str();
  listener_.Send(answer);
}

// Works on its own copy of the select request, so the termination keeps that request's value and
// time.
void CommandMasterInterface::PublishExpiry(const std::string& feedback_key, RedisRecord select) {
  select.Set("cot", cot::kTermination);
  select.Set(RedisRecord::Flag::se, false);
  select.Set("cotn");
  QLOG_INFO(kCommandPrefix) << " > Command negative term (select expired): " << feedback_key << " -> " << select.Str();
  Publish(feedback_key, select);
}

void CommandMasterInterface::PostHandler(const CommandConfig& config, const RedisRecord& record) {
  // Handler and record are copied, since the closure may run after the caller's references have
  // ended.
  boost::asio::post(io_, lifetime_.Guard([handler = config.handler, record] { handler(record); }));
}

}  // namespace quorin
