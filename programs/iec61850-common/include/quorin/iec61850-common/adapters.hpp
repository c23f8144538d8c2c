#pragma once

#include "quorin/iec61850-common/codes.hpp"
#include "quorin/redis_record.hpp"

// Conversions between MMS values and records, steered by a signal's class and type. None of them throws.
namespace Iec61850 {

struct MMSToRedisAdapter {
  // The control form is for the ctlVal of a control request.
  MMSToRedisAdapter(const stack::Value& value, std::uint16_t quality, std::uint64_t time_ms, CommonDataClass cdc,
                    DataAttributeType type, bool control_form);

  quorin::RedisRecord record;  // its value is NaN when the MMS value is not of the expected type
};

struct RedisToMMSAdapter {
  RedisToMMSAdapter(const quorin::RedisRecord& record, CommonDataClass cdc, DataAttributeType type);

  // Nothing when the record's value is no command of that class.
  static std::optional<stack::Value> RedisValueToIec61850MMSCtlValue(const quorin::RedisRecord& record,
                                                                     CommonDataClass cdc);

  // For a value that cannot be shown: the old one stays in the model, and must not pass for good.
  void DropValue();

  std::optional<stack::Value> value;
  std::uint16_t quality = 0;
  std::uint64_t time_ms = 0;
};

}  // namespace Iec61850
