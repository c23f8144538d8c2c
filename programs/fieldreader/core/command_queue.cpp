#include "core/command_queue.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "quorin/io/stop.hpp"
#include "quorin/record_conventions.hpp"

namespace quorin::fieldreader {
namespace {

using protocols::WriteOutcome;

// A record from Redis may hold any byte: a line break or a terminal's control character would split the log line or
// act on whoever reads it, so those are written out as \xHH.
std::string Loggable(const RedisRecord& record) {
  std::string text;
  for (const char c : record.Str()) {
    if (const auto byte = static_cast<unsigned char>(c); byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    } else {
      text += c;
    }
  }
  return text;
}

constexpr const char* kPrefix = "FIELDREADER";

// One bad command must not cost the ones behind it, which have been confirmed already.
template <typename Step>
bool Attempt(const char* what, Step step, std::string* failure = nullptr) {
  try {
    return step();
  } catch (const std::exception& error) {
    QLOG_WARN(kPrefix) << "Failed to " << what << ": " << error.what();
    if (failure != nullptr) *failure = error.what();
    return false;
  }
}

}  // namespace

void CommandQueue::Register(protocols::ProtocolBase& handler) {
  const Device& device = handler.device();
  if (!device.job_input_topic.empty()) {
    const auto on_request = [this, &handler](RedisRecord record) { JobCallback(handler, std::move(record)); };
    interface_.RegisterCommand(device.job_input_topic, "", on_request, 0);
  }
  for (const Job& job : device.jobs) {
    for (const Tag& tag : job.tags) {
      const auto on_command = [this, &handler, &tag](RedisRecord record) {
        TagCallback(handler, tag, std::move(record));
      };
      interface_.RegisterCommand(tag.input_topic, tag.output_topic, on_command, tag.select_ms);
    }
  }
}

void CommandQueue::Start() {
  if (!interface_.Start()) {
    throw std::runtime_error(redis::WithCause("Failed to start command listener", interface_.failure()));
  }
}

void CommandQueue::Stop() {
  // Whatever ends the program, an output is not left on while its device can be reached.
  for (const OffWrite& write : std::exchange(off_writes_, {})) TryOffWrite(write, /*last_try=*/true);
  for (const Entry& entry : std::exchange(waiting_, {})) {
    if (entry.tag != nullptr) {
      Terminate(entry, false);
    } else {
      Answer(*entry.handler, entry.record, false, "Not performed: the program stopped");
    }
  }
  interface_.Stop();
}

void CommandQueue::TagCallback(protocols::ProtocolBase& handler, const Tag& tag, RedisRecord record) {
  QLOG_INFO(kPrefix) << "Writing tag " << tag.name << ": " << Loggable(record);
  interface_.Publish(tag.output_topic, EchoOf(record));
  if (!record.Exists(RedisRecord::Flag::se)) waiting_.push_back({&handler, &tag, std::move(record)});
}

void CommandQueue::JobCallback(protocols::ProtocolBase& handler, RedisRecord record) {
  QLOG_INFO(kPrefix) << "Performing job: " << Loggable(record);
  if (!record.Exists("payload")) return Answer(handler, record, false, "Payload is empty");
  waiting_.push_back({&handler, nullptr, std::move(record)});
}

void CommandQueue::RunNext() {
  const Entry entry = std::move(waiting_.front());
  waiting_.pop_front();
  // Breaking off between the two writes of a pulse would leave the output on.
  const io::Uninterruptible whole_command(io_);

  if (entry.tag == nullptr) {
    entry.handler->BeginCommand();  // so that the answer tells of no earlier exchange's error
    std::string thrown;
    const bool ok = Attempt(
        "perform job", [&] { return entry.handler->FetchData(entry.record.attributes.at("payload")); }, &thrown);
    Answer(*entry.handler, entry.record, ok, thrown);
    return;
  }
  // A write would be undone by the off write that comes after it.
  if (WaitsForOffWrite(*entry.tag)) {
    QLOG_INFO(kPrefix) << "Command result (ERR): the off write of a pulse to " << entry.tag->name << " waits";
    return Terminate(entry, false);
  }
  entry.handler->BeginCommand();
  pulse_left_off_ = false;
  const bool ok = Attempt("execute command", [&] { return ExecuteCommand(entry); });
  // Its result follows the off write's answer.
  if (pulse_left_off_ && off_writes_.back().owes_result) return;
  QLOG_INFO(kPrefix) << "Command result (" << (ok ? "OK" : "ERR") << "): " << entry.handler->CommandResultStr(ok);
  Terminate(entry, ok);
}

void CommandQueue::RetryOffWrites() {
  if (off_writes_.empty()) return;
  const io::Uninterruptible whole_write(io_);
  std::erase_if(off_writes_, [this](const OffWrite& write) { return TryOffWrite(write, /*last_try=*/false); });
}

bool CommandQueue::WaitsForOffWrite(const Tag& tag) const {
  return std::ranges::any_of(off_writes_, [&tag](const OffWrite& write) { return write.command.tag == &tag; });
}

bool CommandQueue::TryOffWrite(const OffWrite& write, bool last_try) {
  const Entry& command = write.command;
  command.handler->BeginCommand();
  WriteOutcome outcome = WriteOutcome::kUnknown;
  Attempt("write the end of a pulse", [&] {
    outcome = command.handler->TryWrite(write.off);
    return true;
  });
  if (!protocols::Answered(outcome)) {
    QLOG(log::kCritical, kPrefix) << "Tag " << command.tag->name
                                  << (last_try ? ": the output stays on, fieldreader stops before its off write"
                                               : ": the output is on until the device takes its off write")
                                  << " (" << write.off.record.value << ")";
    if (!last_try) return false;
  }
  if (write.owes_result) {
    const bool ok = outcome == WriteOutcome::kConfirmed;
    QLOG_INFO(kPrefix) << "Command result (" << (ok ? "OK" : "ERR") << "): " << command.handler->CommandResultStr(ok);
    Terminate(command, ok);
  }
  return true;
}

bool CommandQueue::ExecuteCommand(const Entry& command) {
  const std::optional<int> qualifier = ReadQualifier(command.record);
  switch (qualifier.value_or(-1)) {
    case qu::kPlain:
    case qu::kPersistent:
      return command.handler->SetTag({command.record, command.tag});
    case qu::kShortPulse:
      return Pulse(command, command.tag->pulse_short_time_ms, "Short");
    case qu::kLongPulse:
      return Pulse(command, command.tag->pulse_long_time_ms, "Long");
    default:
      // The number as it was understood; a text that is no number as it came.
      QLOG_INFO(kPrefix) << "Invalid command specifier: "
                         << (qualifier ? std::to_string(*qualifier) : command.record.attributes.at("qu"));
      return false;
  }
}

bool CommandQueue::Pulse(const Entry& command, unsigned ms, const char* name) {
  if (ms == 0) {
    QLOG_INFO(kPrefix) << name << " pulse is disabled";
    return false;
  }
  const RedisRecord previous = cache_.Get(command.tag->output_topic, /*force=*/true);
  protocols::PulseResult result = command.handler->PulseTag({command.record, command.tag}, previous, ms);
  if (result.off) {
    QLOG(log::kCritical, kPrefix) << "Tag " << command.tag->name
                                  << ": the output is on until the device takes its off write ("
                                  << result.off->record.value << ")";
    off_writes_.push_back({command, std::move(*result.off), result.on_known});
    pulse_left_off_ = true;
  }
  return result.ok;
}

// On the request's channel followed by "/rin", where the device side of the command exchange answers.
void CommandQueue::Answer(protocols::ProtocolBase& handler, const RedisRecord& request, bool ok, std::string error) {
  RedisRecord answer = TerminationOf(request, ok);
  answer.timestamp = request.timestamp;  // by which the requester knows its answer
  answer.attributes.erase("payload");
  if (ok) {
    answer.value = 1;
    answer.Set("payload", handler.GetResultStr());
  } else {
    if (error.empty()) error = handler.LastError().empty() ? "Failed to execute command" : handler.LastError();
    answer.value = std::numeric_limits<double>::quiet_NaN();
    answer.Set("error", error);
  }
  Attempt("answer a raw request", [&] {
    interface_.Publish(handler.device().job_input_topic + "/rin", answer);
    return true;
  });
}

void CommandQueue::Terminate(const Entry& command, bool ok) {
  RedisRecord result = TerminationOf(command.record, ok);
  result.timestamp = command.record.timestamp;
  Attempt("publish command result", [&] {
    interface_.Publish(command.tag->output_topic, result);
    return true;
  });
}

}  // namespace quorin::fieldreader
