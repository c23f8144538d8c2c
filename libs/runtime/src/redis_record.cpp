#include "quorin/redis_record.hpp"

#include <algorithm>
#include <array>
#include <boost/lexical_cast.hpp>
#include <cmath>
#include <string_view>

namespace quorin {
namespace {

constexpr std::array<std::string_view, 17> kFlagNames = {"nt",   "ov",   "bl", "sb", "iv", "cy",  "ca", "ei", "er",
                                                         "otev", "test", "tm", "tp", "t",  "cmd", "se", "lpc"};
constexpr std::array<std::string_view, 12> kTypeNames = {"na", "float", "int", "sp",   "dp", "step",
                                                         "ut", "sca",   "gi",  "sync", "it", "bs"};

// As "%f" prints it, except that a NaN never has a sign.
std::string FormatValue(double value) {
  if (std::isnan(value)) return "nan";
  std::array<char, std::numeric_limits<double>::max_exponent10 + 16> text;
  return {text.data(), std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 6).ptr};
}

std::string Replaced(std::string text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

}  // namespace

std::string RedisRecord::Str() const {
  std::string text = FormatValue(value) + "," + std::to_string(timestamp);
  for (const auto& [key, attribute] : attributes) {
    text.append(",").append(key);
    if (!attribute.empty()) text.append("=").append(Replaced(attribute, ',', '\t'));
  }
  return text;
}

RedisRecord RedisRecord::Parse(const std::string& text) {
  std::size_t start = 0;
  const auto more = [&] { return start <= text.size(); };
  const auto next_field = [&] {
    const std::size_t end = std::min(text.find(',', start), text.size());
    std::string field = text.substr(start, end - start);
    start = end + 1;
    return field;
  };

  RedisRecord record;
  record.value = std::stod(next_field());
  if (more()) record.timestamp = static_cast<std::uint64_t>(std::stoll(next_field()));
  while (more()) {
    const std::string field = next_field();
    const std::size_t equals = field.find('=');
    record.attributes[field.substr(0, equals)] =
        equals == std::string::npos ? "" : Replaced(field.substr(equals + 1), '\t', ',');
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
    Set(FlagStr(flag));
  } else {
    attributes.erase(FlagStr(flag));
  }
}

template <typename T>
T RedisRecord::Get(const std::string& key) const {
  return boost::lexical_cast<T>(attributes.at(key));
}

template std::string RedisRecord::Get(const std::string&) const;
template double RedisRecord::Get(const std::string&) const;
template std::int16_t RedisRecord::Get(const std::string&) const;
template std::uint16_t RedisRecord::Get(const std::string&) const;
template std::int32_t RedisRecord::Get(const std::string&) const;
template std::uint32_t RedisRecord::Get(const std::string&) const;
template std::int64_t RedisRecord::Get(const std::string&) const;
template std::uint64_t RedisRecord::Get(const std::string&) const;

std::optional<int> RedisRecord::TryGetInt(const std::string& key, std::optional<int> absent) const {
  const auto found = attributes.find(key);
  if (found == attributes.end()) return absent;
  int number = 0;
  return boost::conversion::try_lexical_convert(found->second, number) ? std::optional(number) : std::nullopt;
}

RedisRecord::Type RedisRecord::GetType() const {
  const auto attribute = attributes.find("type");
  if (attribute == attributes.end()) return Type::NA;
  const auto* name = std::find(kTypeNames.begin(), kTypeNames.end(), attribute->second);
  return name == kTypeNames.end() ? Type::NA : static_cast<Type>(name - kTypeNames.begin());
}

std::string RedisRecord::FlagStr(Flag flag) { return std::string(kFlagNames.at(static_cast<std::size_t>(flag))); }

std::string RedisRecord::TypeStr(Type type) {
  const auto index = static_cast<std::size_t>(type);
  return std::string(kTypeNames[index < kTypeNames.size() ? index : 0]);
}

}  // namespace quorin
