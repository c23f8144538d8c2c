#include "quorin/record_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace quorin {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// These read up to a ',' or the end of the text, and return where they stopped, or nullptr for anything else. The
// end of a std::string is a '\0', which stops a loop as no digit does; a '\0' inside the text is no ',' or end.
bool AtFieldEnd(const char* at, const char* end) { return at == end || *at == ','; }

// Digits with at most one point among them and fewer than 16 of them, as nearly all values are. The nearest double to
// such a decimal is the quotient of two doubles that hold their numbers exactly, because division rounds to nearest:
// the same double that std::from_chars and std::strtod read.
const char* ReadShortDecimal(const char* at, const char* end, double& number) {
  constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const bool negative = *at == '-';
  if (negative) ++at;
  // More digits than a double holds only overflow the number, which is then not used.
  std::uint64_t digits = 0;
  const char* const first = at;
  while (IsDigit(*at)) digits = digits * 10 + static_cast<std::uint64_t>(*at++ - '0');
  auto count = static_cast<std::size_t>(at - first);
  std::size_t decimals = 0;
  if (*at == '.') {
    const char* const fraction = ++at;
    while (IsDigit(*at)) digits = digits * 10 + static_cast<std::uint64_t>(*at++ - '0');
    decimals = static_cast<std::size_t>(at - fraction);
    count += decimals;
  }
  if (count == 0 || count >= std::size(kPowers) || !AtFieldEnd(at, end)) return nullptr;
  const double magnitude = static_cast<double>(digits) / kPowers[decimals];
  number = negative ? -magnitude : magnitude;
  return at;
}

// Up to 18 digits, which a long long holds whatever they say.
const char* ReadShortTime(const char* at, const char* end, std::uint64_t& time) {
  constexpr std::ptrdiff_t kSafeDigits = 18;
  const bool negative = *at == '-';
  if (negative) ++at;
  std::uint64_t number = 0;
  const char* const first = at;
  while (IsDigit(*at)) number = number * 10 + static_cast<std::uint64_t>(*at++ - '0');
  if (at == first || at - first > kSafeDigits || !AtFieldEnd(at, end)) return nullptr;
  time = negative ? 0 - number : number;
  return at;
}

// Where std::from_chars reads all of a number that is not subnormal, std::strtod reads the same and sets no error, so
// RedisRecord::Parse takes it as it is. A zero is plain only when no digit says otherwise.
bool ReadPlainValue(const char* begin, const char* end, double& number) {
  if (begin == end || !(IsDigit(*begin) || *begin == '-' || *begin == '.')) return false;
  if (std::from_chars(begin, end, number) != std::from_chars_result{end, std::errc{}}) return false;
  if (number == 0) return std::none_of(begin, end, [](char c) { return c >= '1' && c <= '9'; });
  return std::isnormal(number) && std::fabs(number) != std::numeric_limits<double>::min();
}

bool ReadPlainTime(const char* begin, const char* end, std::uint64_t& time) {
  long long number = 0;
  if (begin == end || !(IsDigit(*begin) || *begin == '-')) return false;
  if (std::from_chars(begin, end, number) != std::from_chars_result{end, std::errc{}}) return false;
  time = static_cast<std::uint64_t>(number);
  return true;
}

template <typename T>
bool ReadDigits(std::string_view text, T& number) {
  const char* end = text.data() + text.size();
  return !text.empty() && IsDigit(text.front()) &&
         std::from_chars(text.data(), end, number) == std::from_chars_result{end, std::errc{}};
}

// A parsed record that holds just this attribute, for the rare texts that are not plain digits: they convert as a
// parsed record converts them, because they are converted by one.
RedisRecord Holding(std::string_view key, std::string_view text) {
  RedisRecord record;
  std::string& attribute = record.attributes[key];
  attribute.assign(text);
  std::replace(attribute.begin(), attribute.end(), '\t', ',');
  return record;
}

}  // namespace

bool RecordText::Read(const std::string& text) {
  const char* at = text.data();
  const char* const end = at + text.size();
  // Moves on to the first of the characters, or to the end. One look into the table tells each character apart.
  enum : std::uint8_t { kComma = 1, kEquals = 2, kNul = 4 };
  static constexpr auto kClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    classes[','] = kComma;
    classes['='] = kEquals;
    classes['\0'] = kNul;
    return classes;
  }();
  const auto skip_to = [end](const char* start, std::uint8_t stops) {
    while (true) {
      while ((kClasses[static_cast<unsigned char>(*start)] & (stops | kNul)) == 0) ++start;
      if (*start != '\0' || start == end) return start;
      ++start;
    }
  };
  const auto field_end = [&](const char* start) { return skip_to(start, kComma); };

  double number = 0;
  const char* stop = ReadShortDecimal(at, end, number);
  if (!stop && !ReadPlainValue(at, stop = field_end(at), number)) return false;
  std::uint64_t time = 0;
  std::size_t count = 0;
  if (stop != end) {
    at = stop + 1;
    stop = ReadShortTime(at, end, time);
    if (!stop && !ReadPlainTime(at, stop = field_end(at), time)) return false;
    // After a comma comes a field, even an empty one. A field is split at its first '='.
    while (stop != end) {
      if (count == kMostAttributes) return false;
      const char* const key = ++stop;
      stop = skip_to(stop, kComma | kEquals);
      const char* const key_end = stop;
      const char* value = stop;
      if (stop != end && *stop == '=') stop = field_end(value = stop + 1);
      attributes_[count++] = {std::string_view(key, static_cast<std::size_t>(key_end - key)),
                              std::string_view(value, static_cast<std::size_t>(stop - value))};
    }
  }
  value = number;
  timestamp = time;
  count_ = count;
  return true;
}

std::optional<std::string_view> RecordText::Find(std::string_view key) const {
  // Keys are a few letters: comparing them here is quicker than calling for it.
  const auto same = [key](std::string_view candidate) {
    if (candidate.size() != key.size()) return false;
    for (std::size_t index = 0; index < key.size(); ++index) {
      if (candidate[index] != key[index]) return false;
    }
    return true;
  };
  for (std::size_t index = count_; index-- > 0;) {
    if (same(attributes_[index].first)) return attributes_[index].second;
  }
  return std::nullopt;
}

template <typename T>
std::optional<T> RecordText::GetIf(std::string_view key) const {
  const std::optional<std::string_view> text = Find(key);
  if (!text) return std::nullopt;
  return Number<T>(key, *text);
}

template <typename T>
T RecordText::Number(std::string_view key, std::string_view text) {
  if (T number{}; ReadDigits(text, number)) return number;
  return Holding(key, text).Get<T>(std::string(key));
}

template <typename T>
T RecordText::Get(std::string_view key) const {
  if (!Exists(key)) throw std::out_of_range("no attribute " + std::string(key));
  return *GetIf<T>(key);
}

std::optional<int> RecordText::TryGetInt(std::string_view key, std::optional<int> absent) const {
  const std::optional<std::string_view> text = Find(key);
  if (!text) return absent;
  if (int number = 0; ReadDigits(*text, number)) return number;
  return Holding(key, *text).TryGetInt(key, absent);
}

RedisRecord::Type RecordText::GetType() const {
  const std::optional<std::string_view> text = Find("type");
  if (!text) return RedisRecord::Type::NA;
  const auto& names = RedisRecord::kTypeNames;
  const auto* name = std::find(names.begin(), names.end(), *text);
  return name == names.end() ? RedisRecord::Type::NA : static_cast<RedisRecord::Type>(name - names.begin());
}

template std::optional<std::int16_t> RecordText::GetIf(std::string_view) const;
template std::optional<std::uint16_t> RecordText::GetIf(std::string_view) const;
template std::optional<std::int32_t> RecordText::GetIf(std::string_view) const;
template std::optional<std::uint32_t> RecordText::GetIf(std::string_view) const;
template std::optional<std::int64_t> RecordText::GetIf(std::string_view) const;
template std::optional<std::uint64_t> RecordText::GetIf(std::string_view) const;
template std::int16_t RecordText::Get(std::string_view) const;
template std::uint16_t RecordText::Get(std::string_view) const;
template std::int32_t RecordText::Get(std::string_view) const;
template std::uint32_t RecordText::Get(std::string_view) const;
template std::int64_t RecordText::Get(std::string_view) const;
template std::uint64_t RecordText::Get(std::string_view) const;
template std::int32_t RecordText::Number(std::string_view, std::string_view);
template std::uint32_t RecordText::Number(std::string_view, std::string_view);

}  // namespace quorin
