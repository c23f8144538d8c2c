#pragma once

#include <optional>

#include "quorin/field/number_format.hpp"
#include "quorin/redis_record.hpp"
#include "tag_writer.hpp"
#include "todo.hpp"

namespace quorin {
class CommandMasterInterface;
class RecordCache;
}  // namespace quorin

namespace ModbusCollector {

struct TagConfig;

// What a station lends to its tags.
struct TagServices {
  quorin::RecordCache& cache;
  quorin::CommandMasterInterface& commands;
  bool publish_unchanged;
};

// One data point: a slice of its job's coils or registers, the records made of it, and the commands that write it.
class Tag {
 public:
  // Registers the command topic. Throws std::runtime_error for a malformed todo or number format.
  Tag(const TagConfig& config, const Todo& job, TagWriterIf& writer, const TagServices& services);
  Tag(const Tag&) = delete;
  Tag& operator=(const Tag&) = delete;

  // Takes the answer to a poll. False when Redis refused the record.
  bool Push(const Modbus::ModbusFrame& response);

  // Publishes the last value again, as not topical.
  void PushInvalid();

 private:
  bool LiesInJob() const;
  bool ReadValue(const Modbus::ModbusFrame& response, quorin::RedisRecord& record) const;
  quorin::RedisRecord StoredRecord(bool afresh) const;
  bool Store(const quorin::RedisRecord& record);
  void LogTag(const quorin::RedisRecord& record) const;

  void InputCallback(const quorin::RedisRecord& command);
  void WriteTag(const quorin::RedisRecord& command);
  void PulseTag(const quorin::RedisRecord& command, bool is_short);
  std::optional<Modbus::ModbusFrame> PrepareWriteData(double value) const;
  WriteCallback ResultCallback(const quorin::RedisRecord& command);
  void TagInputResult(const quorin::RedisRecord& command, bool ok);

  Todo todo_;
  Todo job_;
  quorin::field::NumberFormat format_;
  std::string name_;
  std::string output_topic_;
  Modbus::Milliseconds short_pulse_;
  Modbus::Milliseconds long_pulse_;
  TagWriterIf& writer_;
  TagServices services_;
  quorin::RedisRecord last_;  // the last one stored; its NaN differs from any first reading
};

}  // namespace ModbusCollector
