/*
 * Reduces a list of records to a count, a record or an average, and turns values and times into
 * text for export. The statistics share one test, Counts, so they agree on which records take
 * part.
 */
#include "data_statistics.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <ctime>

namespace cloud_uplink {
namespace DataStatistics {
namespace {

// A NaN compares false with everything, so one that came first would stay the best for good.
bool Counts(const RedisRecord& record) { return IsValid(record) && std::isfinite(record.value); }

// The comparison is strict, so a later equal record does not replace the earlier one.
template <typename Field, typename Better>
RedisRecord Best(const Records& records, Field RedisRecord::*field, Better better) {
  const RedisRecord* best = nullptr;
  for (const RedisRecord& record : records) {
    if (Counts(record) && (best == nullptr || better(record.*field, best->*field))) best = &record;
  }
  return best != nullptr ? *best : RedisRecord();
}

}  // namespace

bool IsValid(const RedisRecord& record) {
  return !record.Exists(RedisRecord::Flag::nt) && !record.Exists(RedisRecord::Flag::iv);
}

int GetValidElementCount(const Records& records) {
  return static_cast<int>(std::count_if(records.begin(), records.end(), Counts));
}

RedisRecord GetMinValue(const Records& records) { return Best(records, &RedisRecord::value, std::less()); }
RedisRecord GetMaxValue(const Records& records) { return Best(records, &RedisRecord::value, std::greater()); }
RedisRecord GetFirstValue(const Records& records) { return Best(records, &RedisRecord::timestamp, std::less()); }
RedisRecord GetLastValue(const Records& records) { return Best(records, &RedisRecord::timestamp, std::greater()); }

double GetDataAverage(const Records& records) {
  double sum = 0;
  for (const RedisRecord& record : records) {
    if (Counts(record)) sum += record.value;
  }
  // The divisor uses the same test as the sum, so a skipped record weighs on neither.
  return sum / GetValidElementCount(records);
}

std::string FormatValue(double value, FloatSeparator separator) {
  // The largest double has 309 digits before the point; with sign, point and four decimals that
  // makes 315 characters, which fit in 324.
  std::array<char, std::numeric_limits<double>::max_exponent10 + 16> buffer;
  // 12.3456789 becomes 12.3457, 2 becomes 2.0000, and 0.000123456 becomes 0.0001235.
  const auto format = std::abs(value) > 1 ? std::chars_format::fixed : std::chars_format::general;
  std::string text(buffer.data(), std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format, 4).ptr);
  std::replace(text.begin(), text.end(), '.', FloatSeparatorToSymbol(separator));
  return text;
}

}  // namespace DataStatistics

std::string ISO8601FromUnixTimeStamp(std::int64_t milliseconds) {
  // Rounds towards the past, also before 1970: -1 gives fraction 999 and second -1, that is
  // 1969-12-31T23:59:59.999Z.
  const std::int64_t fraction = (milliseconds % 1000 + 1000) % 1000;
  const auto seconds = static_cast<std::time_t>(milliseconds / 1000 - (milliseconds % 1000 < 0 ? 1 : 0));
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  std::array<char, 64> text{};
  std::strftime(text.data(), text.size(), "%FT%T.", &utc);
  // Adding 1000 and cutting the first digit keeps leading zeros: 7 becomes 1007, then 007.
  return text.data() + std::to_string(1000 + fraction).substr(1) + "Z";
}

std::string TimestampStringFromRedisRecordTime(TimestampType type, std::uint64_t milliseconds) {
  const auto time = static_cast<std::int64_t>(milliseconds);
  return type == TimestampType::kIso8601 ? ISO8601FromUnixTimeStamp(time) : std::to_string(time);
}

}  // namespace cloud_uplink
