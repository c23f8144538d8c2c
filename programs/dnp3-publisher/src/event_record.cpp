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

// A scan of plain digits from `at`, which it leaves behind them. Fails on none, or on more than `room` of them.
class Digits {
 public:
  Digits(const char*& at, const char* end, std::size_t room) {
    const char* const start = at;
    for (unsigned digit = 0; at != end && (digit = static_cast<unsigned char>(*at) - '0') <= 9; ++at) {
      number_ = number_ * 10 + digit;
    }
    count_ = static_cast<std::size_t>(at - start);
    ok_ = count_ > 0 && count_ <= room;
  }

  explicit operator bool() const { return ok_; }
  std::uint64_t number() const { return number_; }
  std::size_t count() const { return count_; }

 private:
  std::uint64_t number_ = 0;
  std::size_t count_ = 0;
  bool ok_ = false;
};

// A value of the form -12.375, which ends at a comma or at the end.
bool ReadPlainValue(const char*& at, const char* end, double& value) {
  const bool negative = at != end && *at == '-';
  if (negative) ++at;
  const Digits whole(at, end, kMostDigits);
  if (!whole) return false;
  std::uint64_t mantissa = whole.number();
  std::size_t decimals = 0;
  if (at != end && *at == '.') {
    const Digits fraction(++at, end, kMostDigits - whole.count());
    if (!fraction) return false;
    decimals = fraction.count();
    mantissa = mantissa * static_cast<std::uint64_t>(kPowersOfTen[decimals]) + fraction.number();
  }
  if (at != end && *at != ',') return false;
  value = static_cast<double>(mantissa) / kPowersOfTen[decimals];
  if (negative) value = -value;
  return true;
}

// A time of plain digits, which ends at a comma or at the end.
bool ReadPlainTime(const char*& at, const char* end, std::uint64_t& timestamp) {
  const Digits digits(at, end, kMostDigits);
  timestamp = digits.number();
  return digits && (at == end || *at == ',');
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
  const char* at = text.data();
  const char* const end = at + text.size();
  if (!ReadPlainValue(at, end, record.value)) return ReadAnyRecord(text);
  if (at == end) return record;
  if (!ReadPlainTime(++at, end, record.timestamp)) return ReadAnyRecord(text);
  // Attributes cannot be wrong; only their keys matter here.
  while (at != end) {
    const char* const start = ++at;
    while (at != end && *at != ',') ++at;
    const std::string_view field(start, static_cast<std::size_t>(at - start));
    NoteFlag(field.substr(0, field.find('=')), record);
  }
  return record;
}

}  // namespace quorinDNP3
