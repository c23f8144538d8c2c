#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "quorin/redis_record.hpp"
#include "settings.hpp"

namespace cloud_uplink {

using quorin::RedisRecord;

// Oldest first. A list holds no storage for a signal that is quiet.
using Records = std::list<RedisRecord>;

// Statistics over the valid records that have a finite value. Ties go to the oldest; with no such record the result
// is a default one.
namespace DataStatistics {

bool IsValid(const RedisRecord& record);

int GetValidElementCount(const Records& records);
RedisRecord GetMinValue(const Records& records);
RedisRecord GetMaxValue(const Records& records);
RedisRecord GetFirstValue(const Records& records);
RedisRecord GetLastValue(const Records& records);
double GetDataAverage(const Records& records);

// Four decimals above a magnitude of 1, otherwise four significant digits.
std::string FormatValue(double value, FloatSeparator separator = FloatSeparator::kPoint);

}  // namespace DataStatistics

std::string ISO8601FromUnixTimeStamp(std::int64_t milliseconds);
std::string TimestampStringFromRedisRecordTime(TimestampType type, std::uint64_t milliseconds);

}  // namespace cloud_uplink
