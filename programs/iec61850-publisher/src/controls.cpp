/*
 * Takes operates from the MMS server, passes them on as Redis requests, and reports to the server
 * how those with enhanced security ended. CommandHandlerCallback checks a request and posts Send,
 * which issues the call. What follows comes in two ways: the reply to the call, and messages on
 * the command's input topic. Send sets an entry's `waiting` for an enhanced model; a time-out, a
 * failed reply or a termination then leads to Finish, which clears it, so whatever comes later is
 * ignored.
 */
#include "controls.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cmath>

#include "quorin/iec61850-common/adapters.hpp"
#include "quorin/iec61850-common/channel.hpp"
#include "quorin/log/colours.hpp"
#include "quorin/record_conventions.hpp"

namespace Iec61850Publisher {
namespace {

using namespace quorin::log::colour;
using Iec61850::kCommandLog;
using quorin::CommandMessage;
using quorin::RedisRecord;
using stack::AddCause;
using Outcome = stack::ServerListener::Outcome;

// Only words the log line of CommandInterfaceCallback; the decisions there compare the status
// itself.
const char* StatusName(int status) {
  switch (status) {
    case CommandMessage::kOk:
      return "ACK";
    case CommandMessage::kRefused:
      return "NACK";
    case CommandMessage::kTimedOut:
      return "TIMEOUT";
    case CommandMessage::kUnparsable:
      return "INVALID_RESPONSE";
    default:
      return "UNDEFINED";
  }
}

Outcome Refuse(const Iec61850::Signal& signal, AddCause cause, const char* why) {
  QLOG_WARN(kCommandLog) << "Command \"" << signal.alias << "\" refused: " << why;
  return {Outcome::kRefused, cause};
}

}  // namespace

// The handlers keep references to entries. That works because entries_ is a list, whose elements
// stay where they are when Add appends more.
void Controls::Subscribe(quorin::redis::Client& subscriber) {
  for (Entry& entry : entries_) {
    subscriber.Subscribe(entry.command.signal.input_topic,
                         [this, &entry](const auto&, const std::string& message) { CommandCallback(entry, message); });
  }
}

// Covers the ways in which a request under way could still come back: a posted Send and a reply,
// both guarded by lifetime_, and a time-out. The topic subscriptions are not ended here;
// Server::Stop stops the subscriber before it calls this.
void Controls::Stop() {
  lifetime_.Reset();
  requester_.Stop();
  for (Entry& entry : entries_) entry.timer.Cancel();
}

// Compares addresses, not names, so the object must be a node of the very model that the commands
// were added with. Null if no command has it.
Controls::Entry* Controls::Find(const stack::Variable& object) {
  for (Entry& entry : entries_) {
    if (entry.command.signal.control_node == &object) return &entry;
  }
  return nullptr;
}

// Asks only whether a command is configured for the object. Its control model, the test flag and
// the value are judged later, in CommandHandlerCallback.
bool Controls::CommandCheckCallback(const stack::Variable& object) {
  const Entry* entry = Find(object);
  if (entry) {
    QLOG_DEBUG(kCommandLog) << "Command, alias \"" << entry->command.signal.alias << "\", received - check successful";
  } else {
    QLOG_DEBUG(kCommandLog) << "Command signal received, but not found. Check failed!";
  }
  return entry != nullptr;
}

Outcome Controls::CommandHandlerCallback(const stack::Variable& object, const stack::ControlRequest& request) {
  Entry* entry = Find(object);
  if (!entry) {
    QLOG_DEBUG(kCommandLog) << "Command signal received, but not found ...";
    return {Outcome::kRefused};
  }
  const Iec61850::Signal& signal = entry->command.signal;
  const stack::ControlModel model = entry->command.control_model;
  if (model == stack::ControlModel::kStatusOnly) return Refuse(signal, AddCause::kNotSupported, "status only");
  // Behind Redis there is only the real device.
  if (request.test) return Refuse(signal, AddCause::kBlockedByMode, "test command");

  const Iec61850::MMSToRedisAdapter adapter(request.value, 0, quorin::NowMs(), signal.cdc, signal.type,
                                            /*control_form=*/true);
  // NaN marks a value that the adapter could not turn into a number for this class, so it must not
  // reach the device.
  if (std::isnan(adapter.record.value)) return Refuse(signal, AddCause::kNotSupported, "value does not suit the class");

  // post never runs its handler inside the call, so the server has the outcome before Send can
  // start the timer or Finish can be reached. The record is copied because the adapter ends with
  // this method.
  boost::asio::post(io_, lifetime_.Guard([this, entry, record = adapter.record] { Send(*entry, record); }));
  // With an enhanced model the client hears the end through Finish. With the others it is told
  // "done" before anything is sent, and a later failure shows only in the log.
  return {stack::IsEnhanced(model) ? Outcome::kPending : Outcome::kDone};
}

void Controls::Send(Entry& entry, const RedisRecord& record) {
  const Iec61850::Signal& signal = entry.command.signal;
  QLOG_DEBUG(kCommandLog) << "Command \"" << signal.alias
                          << "\"  received, action: \"operate\"  value: " << record.value;
  // Set before the call goes out, so that an answer finds the entry waiting however soon it comes.
  if (stack::IsEnhanced(entry.command.control_model)) {
    entry.waiting = true;
    entry.timer.Start(config_.command_ack_timeout, [this, &entry] {
      QLOG_DEBUG(kLog) << "Timeout waiting for command response \"" << entry.command.signal.alias << "\"";
      Finish(entry, AddCause::kTimeLimitOver);
    });
  }
  // The handler keeps this operate's number while the entry goes on counting. If operate 1 times
  // out and operate 2 is sent, a late failure of 1 no longer matches and cannot end 2.
  requester_.CallAsync(quorin::RedisCommand::CreateRequest(signal.output_topic, record),
                       lifetime_.Guard([this, &entry, operate = ++entry.operates](const auto& response) {
                         CommandInterfaceCallback(entry, operate, response);
                       }));
}

void Controls::CommandInterfaceCallback(Entry& entry, std::uint64_t operate, const quorin::CommandResponse& response) {
  if (config_.log_command_results) {
    QLOG_DEBUG(kCommandLog) << "Command result \"" << response.Str()
                            << "\" received with status: " << StatusName(response.status) << " for command: \""
                            << entry.command.signal.alias << "\"";
  }
  // An accepted command is not finished yet: its termination arrives on the input topic, with the
  // timer still running. Only a failure ends the wait here.
  if (response.status == CommandMessage::kOk || !entry.waiting || operate != entry.operates) return;
  Finish(entry, response.status == CommandMessage::kTimedOut ? AddCause::kTimeLimitOver : AddCause::kUnknown);
}

void Controls::CommandCallback(Entry& entry, const std::string& message) {
  if (!entry.waiting) return;
  const std::string& alias = entry.command.signal.alias;
  const auto record = RedisRecord::TryParse(message);
  const auto cause = record ? quorin::ReadCot(*record) : std::nullopt;
  // Either the text is no record or the record has no readable cause. The wait goes on, so a
  // proper termination can still follow before the time-out.
  if (!cause) {
    QLOG_WARN(kCommandLog) << "Skipping unreadable response \"" << message << "\" for command \"" << alias << "\"";
  } else if (cause == quorin::cot::kConfirmation) {
    // A confirmation does not restart the timer, so command_ack_timeout covers the whole time up
    // to the termination.
    QLOG_DEBUG(kCommandLog) << "Activation confirmation response \"" << record->Str() << "\" for command \"" << alias
                            << "\"";
  } else if (cause == quorin::cot::kTermination) {
    // The presence of the field alone makes the termination negative; its value is not read.
    const bool negative = record->Exists("cotn");
    QLOG_DEBUG(kCommandLog) << "Activation termination " << (negative ? kRed : kGreen)
                            << (negative ? "negative" : "positive") << kReset << " response \"" << record->Str()
                            << "\" for command \"" << alias << "\"";
    Finish(entry, negative ? std::optional(AddCause::kUnknown) : std::nullopt);
  }
}

// No failure means a positive termination. `waiting` is cleared before the server is told, and the
// timer is cancelled so that it cannot end the same operate again.
void Controls::Finish(Entry& entry, std::optional<AddCause> failure) {
  entry.waiting = false;
  entry.timer.Cancel();
  server_.FinishControl(*entry.command.signal.control_node, failure);
}

}  // namespace Iec61850Publisher
