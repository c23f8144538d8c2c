#include "command_handler.hpp"

#include "quorin/dnp3-common/logging.hpp"
#include "quorin/record_conventions.hpp"

namespace quorinDNP3 {
namespace {

using dnp3::Command;
using dnp3::CommandStatus;
using quorin::RedisRecord;

// In the order of Command::Kind.
constexpr RedisRecord::Type kRecordTypes[] = {RedisRecord::Type::SP, RedisRecord::Type::INT, RedisRecord::Type::INT,
                                              RedisRecord::Type::FLOAT, RedisRecord::Type::NA};

bool IsRelay(const Command& command) { return command.kind == Command::Kind::kRelay; }

std::string CodeText(const Command& command) {
  return IsRelay(command) ? ",ControlCode=" + ToString(command.code) : "";
}

// Nothing for a control code that says neither on nor off.
std::optional<double> GetValue(const Command& command) {
  using enum dnp3::ControlCode;
  if (!IsRelay(command)) return command.value;
  if (command.code == PULSE_ON || command.code == LATCH_ON || command.code == CLOSE_PULSE_ON) return 1;
  if (command.code == PULSE_OFF || command.code == LATCH_OFF || command.code == TRIP_PULSE_ON) return 0;
  QLOG_DEBUG(kPrefix) << colour::kBoldRed << "Function code " << ToString(command.code) << " not supported!"
                      << colour::kReset;
  return std::nullopt;
}

}  // namespace

CommandHandler::CommandHandler(const ServedSignals& signals, quorin::redis::Client& redis)
    : signals_(signals), redis_(redis) {
  if (!redis_.Start()) {
    QLOG_ERROR(kPrefix) << quorin::redis::WithCause("Could not init command handler", redis_.failure());
  }
}

const Signal* CommandHandler::FindCommand(const Command& command) const {
  const SignalType type = IsRelay(command) ? SignalType::BINARYOUTPUTCOMMAND : SignalType::ANALOGOUTPUTCOMMAND;
  const auto found = signals_.find({command.index, type});
  return found != signals_.end() ? &found->second : nullptr;
}

CommandStatus CommandHandler::Select(const Command& command) const {
  QLOG_DEBUG(kPrefix) << colour::kBoldYellow << "Received SELECT: Index=" << command.index << CodeText(command)
                      << colour::kReset;
  if (!GetValue(command)) return CommandStatus::NOT_SUPPORTED;
  if (FindCommand(command) != nullptr) return CommandStatus::SUCCESS;
  QLOG_DEBUG(kPrefix) << colour::kBoldRed << "Command not supported!" << colour::kReset;
  return CommandStatus::NOT_SUPPORTED;
}

CommandStatus CommandHandler::Operate(const Command& command, dnp3::OperateType type) {
  QLOG_DEBUG(kPrefix) << colour::kBoldYellow << "Received OPERATE: Index=" << command.index
                      << ",OpType=" << OperateTypeToString(type) << CodeText(command) << colour::kReset;
  const std::optional<double> value = GetValue(command);
  const Signal* point = FindCommand(command);
  if (!value || point == nullptr) return CommandStatus::NOT_SUPPORTED;
  if (point->operate_type == dnp3::OperateType::kSelectBeforeOperate && type != point->operate_type) {
    QLOG_DEBUG(kPrefix) << "No Select Before Operate Done";
    return CommandStatus::NO_SELECT;
  }

  RedisRecord record{*value, quorin::NowMs()};
  record.SetType(kRecordTypes[static_cast<std::size_t>(command.kind)]);
  redis_.Publish(point->output_topic, record.Str());
  QLOG_DEBUG(kPrefix) << colour::kBoldYellow << "Received command: " << record.Str() << colour::kReset;
  return CommandStatus::SUCCESS;
}

}  // namespace quorinDNP3
