#include "quorin/redis_record.hpp"

#include <algorithm>
#include <array>
#include <boost/lexical_cast.hpp>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <type_traits>

namespace quorin {
namespace {

// Below this, every whole double is exactly a 64-bit integer.
constexpr double kExactWhole = 9007199254740992.0;  // 2^53

void AppendReplaced(std::string& text, std::string_view part, char from, char to) {
  const std::size_t start = text.size();
  text.append(part);
  std::replace(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(), from, to);
}

// Whether `number`, read from the whole of [begin, end) by std::from_chars, can be taken as it is. A result that is
// subnormal, or zero from digits that are not, is left to std::strtod and the range check that follows it.
bool SameAsStrtod(double number, const char* begin, const char* end) {
  if (std::isnormal(number)) return true;
  if (number != 0) return false;
  const char* exponent = std::find_if(begin, end, [](char c) { return c == 'e' || c == 'E'; });
  return std::none_of(begin, exponent, [](char c) { return c >= '1' && c <= '9'; });
}

// Whether `number`, which std::strtod read from [begin, end), lies beyond what a double holds: infinite from a finite
// text, subnormal, or zero from digits that are not. A value just below the smallest normal that rounds up to it is in
// range, as the result is normal.
bool OutsideDoubles(double number, const char* begin, const char* end) {
  if (std::isnan(number)) return false;
  const char* at = std::find_if(begin, end, [](char c) { return std::isspace(static_cast<unsigned char>(c)) == 0; });
  if (at != end && (*at == '+' || *at == '-')) ++at;
  if (std::isinf(number)) return at == end || (*at != 'i' && *at != 'I');
  if (std::isnormal(number)) return false;
  if (number != 0) return true;
  const bool hex = end - at > 1 && at[0] == '0' && (at[1] == 'x' || at[1] == 'X');
  if (hex) at += 2;
  const char* exponent =
      std::find_if(at, end, [hex](char c) { return hex ? (c == 'p' || c == 'P') : (c == 'e' || c == 'E'); });
  return std::any_of(at, exponent, [hex](char c) {
    return (c >= '1' && c <= '9') || (hex && std::isxdigit(static_cast<unsigned char>(c)) != 0 && c != '0');
  });
}

// What std::stod and std::stoll make of the text at `start`, which ends at a comma or at its end: both stop at a comma.
// Plain numbers, as nearly all are, are read by std::from_chars, which is several times faster.
template <typename Number, typename Convert>
Number ConvertAt(const std::string& text, std::size_t start, std::size_t field_end, Convert convert, const char* what) {
  const char* begin = text.c_str() + start;
  const char* field_stop = text.c_str() + field_end;
  if (begin != field_stop &&
      (std::isdigit(static_cast<unsigned char>(*begin)) != 0 || *begin == '-' || *begin == '.')) {
    Number number{};
    const auto [stop, error] = std::from_chars(begin, field_stop, number);
    if (error == std::errc{} && stop == field_stop) {
      if constexpr (std::is_floating_point_v<Number>) {
        if (SameAsStrtod(number, begin, field_stop)) return number;
      } else {
        return number;
      }
    }
  }

  char* end = nullptr;
  const int saved = errno;
  errno = 0;
  const Number number = convert(begin, &end);
  bool out_of_range = errno == ERANGE;
  if (errno == 0) errno = saved;
  if (end == begin) throw std::invalid_argument(what);
  // C libraries differ in whether an underflow sets ERANGE, so a value's range is told by the result alone.
  if constexpr (std::is_floating_point_v<Number>) out_of_range = OutsideDoubles(number, begin, end);
  if (out_of_range) throw std::out_of_range(what);
  return number;
}

}  // namespace

Attributes::iterator Attributes::LowerBound(std::string_view key) {
  return std::lower_bound(entries_.begin(), entries_.end(), key,
                          [](const value_type& entry, std::string_view wanted) { return entry.first < wanted; });
}

Attributes::iterator Attributes::find(std::string_view key) {
  // A handful are compared faster one by one, mostly by their length alone, than halved.
  constexpr std::size_t kFew = 12;
  if (entries_.size() <= kFew) {
    // Keys are a few letters, many of them of the same length: their first letters tell most apart without a call.
    return std::find_if(entries_.begin(), entries_.end(), [&](const value_type& entry) {
      const std::string& name = entry.first;
      return name.size() == key.size() &&
             (key.empty() || (name.front() == key.front() && std::memcmp(name.data(), key.data(), key.size()) == 0));
    });
  }
  const auto found = LowerBound(key);
  return found != entries_.end() && found->first == key ? found : entries_.end();
}

Attributes::const_iterator Attributes::find(std::string_view key) const {
  return const_cast<Attributes*>(this)->find(key);
}

const std::string& Attributes::at(std::string_view key) const {
  const auto found = find(key);
  if (found == end()) throw std::out_of_range("no attribute " + std::string(key));
  return found->second;
}

std::pair<Attributes::iterator, bool> Attributes::try_emplace(std::string_view key) {
  // Attributes mostly come in key order, and then each goes at the end.
  if (entries_.empty() || entries_.back().first < key) {
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple());
    return {std::prev(entries_.end()), true};
  }
  const auto found = LowerBound(key);
  if (found != entries_.end() && found->first == key) return {found, false};
  return {entries_.emplace(found, std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple()), true};
}

std::size_t Attributes::erase(std::string_view key) {
  const auto found = find(key);
  if (found == end()) return 0;
  entries_.erase(found);
  return 1;
}

char* RedisRecord::WriteHead(char* head, double value, std::uint64_t timestamp) {
  // The value is as "%f" prints it, except that a NaN never has a sign.
  char* end = head;
  if (std::isnan(value)) {
    end = std::copy_n("nan", 3, end);
  } else if (const double magnitude = std::fabs(value);
             magnitude < kExactWhole && magnitude == static_cast<double>(static_cast<std::uint64_t>(magnitude))) {
    // Whole numbers, as states and counts are, print as their digits: several times faster, and the same text.
    if (std::signbit(value)) *end++ = '-';
    end = std::to_chars(end, head + kHeadRoom, static_cast<std::uint64_t>(magnitude)).ptr;
    end = std::copy_n(".000000", 7, end);
  } else {
    end = std::to_chars(end, head + kHeadRoom, value, std::chars_format::fixed, 6).ptr;
  }
  *end++ = ',';
  return std::to_chars(end, head + kHeadRoom, timestamp).ptr;
}

std::string RedisRecord::Str() const {
  std::string text;
  AppendText(text);
  return text;
}

void RedisRecord::AppendText(std::string& out) const {
  // The value and the time go into a buffer of their own, so that the text grows once.
  std::array<char, kHeadRoom> head;
  char* end = WriteHead(head.data(), value, timestamp);

  // Filled in place once the text has its length: appending piece by piece would check the room for every piece.
  std::size_t size = static_cast<std::size_t>(end - head.data());
  for (const auto& [key, attribute] : attributes)
    size += 1 + key.size() + (attribute.empty() ? 0 : 1 + attribute.size());
  const std::size_t start = out.size();
  out.resize(start + size);
  char* at = std::copy(head.data(), end, out.data() + start);
  for (const auto& [key, attribute] : attributes) {
    *at++ = ',';
    at = std::copy(key.begin(), key.end(), at);
    if (attribute.empty()) continue;
    *at++ = '=';
    at = std::replace_copy(attribute.begin(), attribute.end(), at, ',', '\t');
  }
}

RedisRecord RedisRecord::Parse(const std::string& text) {
  const auto field_end = [&](std::size_t start) { return std::min(text.find(',', start), text.size()); };

  RedisRecord record;
  std::size_t end = field_end(0);
  record.value = ConvertAt<double>(
      text, 0, end, [](const char* at, char** stop) { return std::strtod(at, stop); }, "stod");
  std::size_t start = end + 1;
  if (start <= text.size()) {
    end = field_end(start);
    record.timestamp = static_cast<std::uint64_t>(ConvertAt<long long>(
        text, start, end, [](const char* at, char** stop) { return std::strtoll(at, stop, 10); }, "stoll"));
    start = end + 1;
  }
  // A key given twice keeps the last.
  if (start <= text.size()) {
    record.attributes.reserve(
        static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(), ',')) + 1);
  }
  while (start <= text.size()) {
    const std::size_t end = field_end(start);
    const std::string_view field(text.data() + start, end - start);
    const std::size_t equals = field.find('=');
    const std::string_view key = field.substr(0, equals);
    std::string& attribute = record.attributes[key];
    attribute.clear();
    if (equals != std::string_view::npos) AppendReplaced(attribute, field.substr(equals + 1), '\t', ',');
    start = end + 1;
  }
  return record;
}

std::optional<RedisRecord> RedisRecord::TryParse(const std::string& text) {
  try {
    return Parse(text);
  } catch (const std::logic_error&) {
    return std::nullopt;
  }
}

void RedisRecord::Set(Flag flag, bool on) {
  if (on) {
    attributes.try_emplace(FlagName(flag));
  } else if (!attributes.empty()) {
    attributes.erase(FlagName(flag));
  }
}

namespace {

// Plain digits that fit, as nearly all are. The rest (signs, overflow, junk) are left to the lexical cast: a number
// too large for its type must be refused, where from_chars would have taken all of it and given nothing.
template <typename T>
bool ReadPlainDigits(const std::string& text, T& number) {
  if (text.empty() || text.front() == '-' || text.front() == '+') return false;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  return error == std::errc{} && stop == end;
}

template <typename T>
T Converted(const std::string& attribute) {
  if constexpr (std::is_integral_v<T>) {
    if (T number{}; ReadPlainDigits(attribute, number)) return number;
  }
  return boost::lexical_cast<T>(attribute);
}

}  // namespace

template <typename T>
T RedisRecord::Get(const std::string& key) const {
  return Converted<T>(attributes.at(key));
}

template <typename T>
std::optional<T> RedisRecord::GetIf(std::string_view key) const {
  const auto found = attributes.find(key);
  if (found == attributes.end()) return std::nullopt;
  return Converted<T>(found->second);
}

template std::string RedisRecord::Get(const std::string&) const;
template double RedisRecord::Get(const std::string&) const;
template std::int16_t RedisRecord::Get(const std::string&) const;
template std::uint16_t RedisRecord::Get(const std::string&) const;
template std::int32_t RedisRecord::Get(const std::string&) const;
template std::uint32_t RedisRecord::Get(const std::string&) const;
template std::int64_t RedisRecord::Get(const std::string&) const;
template std::uint64_t RedisRecord::Get(const std::string&) const;
template std::optional<std::string> RedisRecord::GetIf(std::string_view) const;
template std::optional<double> RedisRecord::GetIf(std::string_view) const;
template std::optional<std::int16_t> RedisRecord::GetIf(std::string_view) const;
template std::optional<std::uint16_t> RedisRecord::GetIf(std::string_view) const;
template std::optional<std::int32_t> RedisRecord::GetIf(std::string_view) const;
template std::optional<std::uint32_t> RedisRecord::GetIf(std::string_view) const;
template std::optional<std::int64_t> RedisRecord::GetIf(std::string_view) const;
template std::optional<std::uint64_t> RedisRecord::GetIf(std::string_view) const;

std::optional<int> RedisRecord::TryGetInt(std::string_view key, std::optional<int> absent) const {
  const auto found = attributes.find(key);
  if (found == attributes.end()) return absent;
  int number = 0;
  if (ReadPlainDigits(found->second, number)) return number;
  return boost::conversion::try_lexical_convert(found->second, number) ? std::optional(number) : std::nullopt;
}

RedisRecord::Type RedisRecord::GetType() const {
  const auto attribute = attributes.find("type");
  if (attribute == attributes.end()) return Type::NA;
  const auto* name = std::find(kTypeNames.begin(), kTypeNames.end(), attribute->second);
  return name == kTypeNames.end() ? Type::NA : static_cast<Type>(name - kTypeNames.begin());
}

std::string RedisRecord::TypeStr(Type type) {
  const auto index = static_cast<std::size_t>(type);
  return std::string(kTypeNames[index < kTypeNames.size() ? index : 0]);
}

}  // namespace quorin
