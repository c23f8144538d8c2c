#include "master_callbacks.hpp"

#include <iomanip>

#include "command_mapping.hpp"
#include "quorin/dnp3-common/logging.hpp"
#include "quorin/record_conventions.hpp"

namespace quorinDNP3 {

using quorin::RedisRecord;
namespace cot = quorin::cot;

MasterCallbacks::MasterCallbacks(boost::asio::io_context& io, const MasterConfig& config, dnp3::Master& master)
    : config_(config), master_(master), redis_(io, "dnp3m-cli-" + config.alias), cache_(redis_), commands_(io) {}

bool MasterCallbacks::Start() {
  if (!redis_.Start()) {
    QLOG_ERROR(kPrefix) << quorin::redis::WithCause("Cannot bind to Redis!", redis_.failure());
    return false;
  }
  for (const auto& entry : config_.signals) {
    const Signal& point = entry.second;
    const auto handler = [this, &point](const RedisRecord& record) { CommandCallback(point, record); };
    commands_.RegisterCommand(point.input_topic, point.output_topic, handler, 0);
  }
  if (!commands_.Start()) {
    QLOG_ERROR(kPrefix) << "Cannot bind to Command Interface!";
    return false;
  }
  SetAllStatusSigsToNT();
  DeviceStatusPush(DeviceStatus::ValueType::kUnknown);
  return true;
}

void MasterCallbacks::Stop() {
  redis_.Stop();
  commands_.Stop();
}

void MasterCallbacks::SignalChange(const dnp3::Reading& reading) {
  const auto found = config_.signals.find({reading.index, SignalTypeOf(reading.type)});
  if (found == config_.signals.end()) return;
  const dnp3::Measurement& measurement = reading.measurement;
  RedisRecord record{measurement.value, measurement.time.value_or(quorin::NowMs())};
  record.Set(RedisRecord::Flag::nt, (measurement.flags & (dnp3::flag::kRestart | dnp3::flag::kCommLost)) != 0);
  if (!reading.is_event) record.Set("cot", cot::kInterrogated);
  QLOG_DEBUG(kPrefix) << colour::kBoldGreen << "Saving signal, value: " << record.value << " time: " << record.timestamp
                      << " (" << found->second.name << ")" << colour::kReset;
  Store(found->second, record);
}

void MasterCallbacks::SetAllStatusSigsToNT() {
  for (const auto& [key, point] : config_.signals) {
    if (point.is_command()) continue;
    RedisRecord record{.timestamp = quorin::NowMs()};
    record.Set(RedisRecord::Flag::nt);
    QLOG_DEBUG(kPrefix) << colour::kBoldYellow << "Signal " << point.name << " is enabled, setting to NT"
                        << colour::kReset;
    Store(point, record);
  }
}

// As text, since nothing here reads the cache's own copy back.
void MasterCallbacks::Store(const Signal& point, const RedisRecord& record) {
  text_.clear();
  record.AppendText(text_);
  cache_.Set(point.output_topic, text_, 1, true);
}

void MasterCallbacks::DeviceStatusPush(DeviceStatus::ValueType value) {
  const auto found = config_.status_points.find(DeviceStatus::StatusType::communication_status);
  if (found == config_.status_points.end()) return;
  found->second.Publish(redis_, value);
  QLOG_DEBUG(kPrefix) << "Internal measurement: " << found->second.text << ", value: " << static_cast<int>(value);
}

void MasterCallbacks::CommandCallback(const Signal& point, const RedisRecord& record) {
  QLOG_DEBUG(kPrefix) << colour::kCyan << "Received command! | Signal alias: " << point.name
                      << ", value: " << std::setprecision(3) << record.value << colour::kReset;
  if (!point.is_command()) {
    QLOG_WARN(kPrefix) << colour::kBoldRed << "Signal's (Name: " << point.name << ") is not command!" << colour::kReset;
    return;
  }
  const std::optional<dnp3::Command> command = CommandFor(point, record.value);
  if (!command) {
    QLOG_WARN(kPrefix) << "Command for " << point.name << " refused, its value cannot be sent: " << record.value;
    return Refuse(point, record);
  }
  // The execute that follows does the work, the outstation's own select included.
  if (record.Exists(RedisRecord::Flag::se)) return Answer(point, record, cot::kConfirmation);

  master_.Operate(*command, point.operate_type,
                  [this, &point, record](const auto& result) { AcknowledgeCommand(point, record, result); });
  if (command->kind != dnp3::Command::Kind::kRelay) return;
  QLOG_DEBUG(kPrefix) << colour::kBoldYellow << "Command sent: " << OperateTypeToString(point.operate_type)
                      << ",Index:" << point.index << ",ControlCode:" << ToString(command->code) << colour::kReset;
}

void MasterCallbacks::AcknowledgeCommand(const Signal& point, const RedisRecord& record,
                                         const dnp3::CommandResult& result) {
  using dnp3::CommandState;
  QLOG_DEBUG(kPrefix) << colour::kMagenta << "Received command result w/ summary: " << ToString(result.summary)
                      << colour::kReset;
  QLOG_DEBUG(kPrefix) << colour::kMagenta << "Header: 0 Index: " << point.index << " State: " << ToString(result.state)
                      << " Status: " << ToString(result.status) << colour::kReset;
  // Without word from the outstation the operate may still have been carried out: it ends, as failed, all the same, or
  // the requester would wait for ever.
  if (result.state == CommandState::INIT || result.state == CommandState::SELECT_SUCCESS) {
    RedisRecord ended = record;
    ended.Set("cot", cot::kTermination);
    return Refuse(point, ended);
  }
  if (result.state != CommandState::SUCCESS || result.status != dnp3::CommandStatus::SUCCESS)
    return Refuse(point, record);
  Answer(point, record, cot::kConfirmation);
  Answer(point, record, cot::kTermination);
}

void MasterCallbacks::Answer(const Signal& point, RedisRecord record, int cot) {
  record.Set("cot", cot);
  redis_.Publish(point.output_topic, record.Str());
}

void MasterCallbacks::Refuse(const Signal& point, RedisRecord record) {
  record.Set("cotn");
  redis_.Publish(point.output_topic, record.Str());
}

}  // namespace quorinDNP3
