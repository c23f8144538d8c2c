#include "tag.hpp"

#include <array>
#include <cmath>
#include <iomanip>

#include "quorin/command_master_interface.hpp"
#include "quorin/log/colours.hpp"
#include "quorin/log/log.hpp"
#include "quorin/record_conventions.hpp"
#include "quorin/redis/message.hpp"
#include "station_config.hpp"

namespace ModbusCollector {
namespace {

namespace colour = quorin::log::colour;
using namespace Modbus;
using quorin::RedisRecord;

RedisRecord::Type TypeOfCoils(int count) {
  if (count == 1) return RedisRecord::Type::SP;
  return count == 2 ? RedisRecord::Type::DP : RedisRecord::Type::INT;
}

}  // namespace

Tag::Tag(const TagConfig& config, const Todo& job, TagWriterIf& writer, const TagServices& services)
    : todo_(Todo::Parse(config.todo)),
      job_(job),
      format_(config.number_format),
      name_(config.alias),
      output_topic_(config.output_topic),
      short_pulse_(config.short_pulse),
      long_pulse_(config.long_pulse),
      writer_(writer),
      services_(services) {
  services_.commands.RegisterCommand(
      config.input_topic, output_topic_, [this](const RedisRecord& command) { InputCallback(command); },
      config.select_ms);
}

bool Tag::Push(const ModbusFrame& response) {
  if (!LiesInJob()) return true;
  RedisRecord record;
  if (response.exception) {
    record.Set(RedisRecord::Flag::nt);
  } else if (!ReadValue(response, record)) {
    return true;
  }
  record.timestamp = quorin::NowMs();
  LogTag(record);
  const bool changed = record.value != last_.value || record.attributes != last_.attributes;
  return !(services_.publish_unchanged || changed) || Store(record);
}

void Tag::PushInvalid() {
  RedisRecord record = StoredRecord(/*afresh=*/false);
  record.Set(RedisRecord::Flag::nt);
  record.timestamp = quorin::NowMs();
  Store(record);
}

bool Tag::LiesInJob() const {
  const char* fault = nullptr;
  if (todo_.address < job_.address) {
    fault = "Invalid tag address";
  } else if (todo_.address + todo_.count > job_.address + job_.count) {
    fault = "Tag address is out of range";
  } else if (todo_.function != job_.function) {
    fault = "Tag and job functions differ";
  }
  if (fault) QLOG_WARN("TAG") << "Tag " << name_ << ": " << colour::kYellow << fault << colour::kReset;
  return !fault;
}

bool Tag::ReadValue(const ModbusFrame& response, RedisRecord& record) const {
  const std::size_t first = todo_.address - job_.address;
  const std::size_t end = first + todo_.count;
  // A tag is mostly a register or two: their bytes go on the stack, and only a wide one takes the heap.
  std::array<std::uint8_t, 16> few;
  quorin::Bytes many;
  quorin::ByteView bytes;
  if (IsCoilFunction(todo_.function)) {
    if (response.coils.size() < end) return false;
    many = quorin::modbus::PackBits({response.coils.begin() + first, response.coils.begin() + end});
    bytes = many;
    record.SetType(TypeOfCoils(todo_.count));
  } else if (response.registers.size() < end) {
    QLOG_WARN("TAG") << "Bad register data size: " << response.registers.size();
    return false;
  } else if (const auto registers = std::span(response.registers).subspan(first, todo_.count);
             registers.size() * 2 <= few.size()) {
    for (std::size_t i = 0; i < registers.size(); ++i) {
      few[2 * i] = static_cast<std::uint8_t>(registers[i] >> 8);
      few[2 * i + 1] = static_cast<std::uint8_t>(registers[i]);
    }
    bytes = quorin::ByteView(few.data(), registers.size() * 2);
  } else {
    many = quorin::modbus::PackRegisters(registers);
    bytes = many;
  }

  try {
    record.value = quorin::field::RetypeTag(format_, bytes);
    return true;
  } catch (const std::runtime_error& error) {
    QLOG_WARN("TAG") << "Tag " << name_ << ": " << error.what();
    return false;
  }
}

RedisRecord Tag::StoredRecord(bool afresh) const {
  try {
    return services_.cache.Get(output_topic_, afresh);
  } catch (const std::logic_error&) {
    QLOG_WARN("TAG") << "Tag " << name_ << ": the newest entry of " << output_topic_ << " is not a record";
  } catch (const quorin::redis::ReplyError& error) {
    QLOG_WARN("TAG") << "Tag " << name_ << ": cannot read " << output_topic_ << ": " << error.what();
  }
  return {};
}

// What was not stored counts as not published, so that it is tried again with the next reading.
bool Tag::Store(const RedisRecord& record) {
  if (!StoreRecord(services_.cache, output_topic_, record)) return false;
  last_ = record;
  return true;
}

void Tag::LogTag(const RedisRecord& record) const {
  QLOG_DEBUG("TAG") << (record.Exists(RedisRecord::Flag::nt) ? colour::kRed : colour::kGreen) << "[TAG] "
                    << colour::kReset << std::fixed << std::setprecision(3) << std::left << std::setw(12)
                    << record.value << " " << GetTimeStr(record.timestamp) << " (" << record.timestamp << ") - "
                    << std::setw(30) << name_.substr(0, 30);
}

void Tag::InputCallback(const RedisRecord& command) {
  QLOG_INFO("COMMAND") << "Writing tag " << name_ << ": " << colour::kDimCyan << command.Str();
  services_.commands.Publish(output_topic_, quorin::EchoOf(command));
  if (command.Exists(RedisRecord::Flag::se)) return;

  const int qualifier = quorin::ReadQualifier(command).value_or(-1);
  if (qualifier == quorin::qu::kPlain || qualifier == quorin::qu::kPersistent) {
    WriteTag(command);
  } else if (qualifier == quorin::qu::kShortPulse || qualifier == quorin::qu::kLongPulse) {
    PulseTag(command, qualifier == quorin::qu::kShortPulse);
  } else {
    QLOG_INFO("TAG") << "Tag " << name_ << ": invalid command specifier: " << command.attributes.at("qu");
  }
}

void Tag::WriteTag(const RedisRecord& command) {
  const std::optional<ModbusFrame> frame = PrepareWriteData(command.value);
  if (!frame) return TagInputResult(command, false);
  writer_.WriteJob(*frame, ResultCallback(command));
}

// A pulse sets the command's bits on top of the present value, and afterwards clears them.
void Tag::PulseTag(const RedisRecord& command, bool is_short) {
  const Milliseconds duration = is_short ? short_pulse_ : long_pulse_;
  if (duration.count() == 0) {
    QLOG_INFO("COMMAND") << "Tag " << name_ << ": " << (is_short ? "short" : "long") << " pulse is disabled";
    return;
  }
  QLOG_INFO("COMMAND") << (is_short ? "Short" : "Long") << " pulse tag " << name_
                       << ", duration = " << duration.count();

  // A write job's tag is never read, and a single coil has no other bits. Elsewhere a guess would switch them off.
  double present = StoredRecord(/*afresh=*/true).value;
  const bool single_coil = IsCoilFunction(todo_.function) && todo_.count == 1;
  if (std::isnan(present) && (single_coil || !IsReadFunction(job_.function))) present = 0;
  if (std::isnan(present) || std::isnan(command.value)) return TagInputResult(command, false);

  quorin::field::PulseValues values{};
  try {
    const quorin::field::BitField field = IsCoilFunction(todo_.function) ? quorin::field::BitField{todo_.count, false}
                                                                         : quorin::field::BitFieldOf(format_);
    values = quorin::field::PulseOf(present, command.value, field);
  } catch (const std::runtime_error& error) {
    QLOG_WARN("COMMAND") << "Tag " << name_ << ": " << error.what();
    return TagInputResult(command, false);
  }
  const std::optional<ModbusFrame> on = PrepareWriteData(values.on);
  const std::optional<ModbusFrame> off = PrepareWriteData(values.off);
  if (!on || !off) return TagInputResult(command, false);
  writer_.PulseJob(*on, *off, ResultCallback(command), duration);
}

std::optional<ModbusFrame> Tag::PrepareWriteData(double value) const try {
  if (std::isnan(value)) throw std::runtime_error("The value is not a number");
  ModbusFrame frame;
  frame.start = todo_.address;
  frame.quantity = todo_.count;
  if (IsCoilFunction(todo_.function)) {
    const std::uint32_t bits = quorin::field::CoilBits(value, todo_.count);
    for (int i = 0; i < todo_.count; ++i) frame.coils.push_back((bits >> i % 32 & 1) != 0);
  } else if (IsRegisterFunction(todo_.function)) {
    // Cut to the tag, a wider value would lose its low words, whatever they hold.
    if (quorin::field::RegistersNeeded(format_) > todo_.count) {
      throw std::runtime_error("Number format is wider than the tag");
    }
    quorin::field::CheckWritable(format_, value);
    frame.registers = quorin::field::TypeRegisters(format_, value);
    if (frame.registers.size() < todo_.count) throw std::runtime_error("The number format does not fill the registers");
    frame.registers.resize(todo_.count);
  }
  return frame;
} catch (const std::runtime_error& error) {
  QLOG_WARN("COMMAND") << "Tag " << name_ << ": " << error.what();
  return std::nullopt;
}

WriteCallback Tag::ResultCallback(const RedisRecord& command) {
  return [this, command](bool ok) { TagInputResult(command, ok); };
}

void Tag::TagInputResult(const RedisRecord& command, bool ok) {
  QLOG_INFO("COMMAND") << "Tag " << name_ << ": command result " << (ok ? colour::kGreen : colour::kRed)
                       << (ok ? "OK" : "ERROR") << colour::kReset;
  services_.commands.Publish(output_topic_, quorin::TerminationOf(command, ok));
}

}  // namespace ModbusCollector
