#include "event_record.hpp"

#include <array>
#include <string>

#include "quorin/redis_record.hpp"

namespace quorinDNP3 {
namespace {

using quorin::RedisRecord;

// Up to 15 digits make a whole number below 2^53, and a power of ten up to 10^15 is exact too, so that one division
// rounds as a full decimal conversion does.
constexpr std::size_t kMostDigits = 15;
constexpr std::array<double, kMostDigits + 1> kPowersOfTen = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits from `at`: false unless there is at least one and no more than the room left in `digits`.
bool ReadDigits(std::string_view text, std::size_t& at, std::uint64_t& number, std::size_t& digits) {
  const std::size_t start = at;
  while (at < text.size() && IsDigit(text[at])) {
    if (++digits > kMostDigits) return false;
    number = number * 10 + static_cast<std::uint64_t>(text[at++] - '0');
  }
  return at > start;
}

// A value of the form -12.375, which ends at a comma or at the end.
bool ReadPlainValue(std::string_view text, std::size_t& at, double& value) {
  const bool negative = at < text.size() && text[at] == '-';
  if (negative) ++at;
  std::uint64_t mantissa = 0;
  std::size_t digits = 0;
  if (!ReadDigits(text, at, mantissa, digits)) return false;
  std::size_t decimals = 0;
  if (at < text.size() && text[at] == '.') {
    const std::size_t point = ++at;
    if (!ReadDigits(text, at, mantissa, digits)) return false;
    decimals = at - point;
  }
  if (at < text.size() && text[at] != ',') return false;
  value = static_cast<double>(mantissa) / kPowersOfTen[decimals];
  if (negative) value = -value;
  return true;
}

// A time of plain digits, which ends at a comma or at the end.
bool ReadPlainTime(std::string_view text, std::size_t& at, std::uint64_t& timestamp) {
  std::size_t digits = 0;
  if (!ReadDigits(text, at, timestamp, digits)) return false;
  return at == text.size() || text[at] == ',';
}

void NoteFlag(std::string_view key, EventRecord& record) {
  if (key.size() != 2) return;
  if (key == "nt") record.not_topical = true;
  if (key == "sb") record.substituted = true;
  if (key == "ov") record.overflow = true;
}

std::optional<EventRecord> ReadAnyRecord(std::string_view text) {
  const std::optional<RedisRecord> parsed = RedisRecord::TryParse(std::string(text));
  if (!parsed) return std::nullopt;
  return EventRecord{.value = parsed->value,
                     .timestamp = parsed->timestamp,
                     .not_topical = parsed->Exists(RedisRecord::Flag::nt),
                     .substituted = parsed->Exists(RedisRecord::Flag::sb),
                     .overflow = parsed->Exists(RedisRecord::Flag::ov)};
}

}  // namespace

std::optional<EventRecord> ReadEventRecord(std::string_view text) {
  EventRecord record;
  std::size_t at = 0;
  if (!ReadPlainValue(text, at, record.value)) return ReadAnyRecord(text);
  if (at == text.size()) return record;
  if (!ReadPlainTime(text, ++at, record.timestamp)) return ReadAnyRecord(text);
  // Attributes cannot be wrong; only their keys matter here.
  while (at < text.size()) {
    const std::size_t start = ++at;
    while (at < text.size() && text[at] != ',') ++at;
    const std::string_view field = text.substr(start, at - start);
    NoteFlag(field.substr(0, field.find('=')), record);
  }
  return record;
}

}  // namespace quorinDNP3
