#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorin/to_text.hpp"

namespace quorin {

// The attributes of a record, in key order, with the look-ups of a std::map. A record has a handful, so they are kept
// in one sorted vector: no allocation for each of them, and a look-up reads a line or two of memory.
class Attributes {
 public:
  using value_type = std::pair<std::string, std::string>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  void reserve(std::size_t count) { entries_.reserve(count); }
  void clear() { entries_.clear(); }

  iterator find(std::string_view key);
  const_iterator find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != end(); }
  // Throws std::out_of_range when there is none.
  const std::string& at(std::string_view key) const;
  std::string& operator[](std::string_view key) { return try_emplace(key).first->second; }
  // The attribute with an empty value, unless there is one.
  std::pair<iterator, bool> try_emplace(std::string_view key);
  std::size_t erase(std::string_view key);

  bool operator==(const Attributes&) const = default;

 private:
  iterator LowerBound(std::string_view key);

  std::vector<value_type> entries_;
};

// A data point as it travels through Redis: a measurement, a status, a command or its answer. Its text form is
// "1.500000,42,cot=3,nt": the value, the time, and the attributes in key order.
struct RedisRecord {
  enum class Flag { nt, ov, bl, sb, iv, cy, ca, ei, er, otev, test, tm, tp, t, cmd, se, lpc };
  static constexpr std::array<std::string_view, 17> kFlagNames = {
      "nt", "ov", "bl", "sb", "iv", "cy", "ca", "ei", "er", "otev", "test", "tm", "tp", "t", "cmd", "se", "lpc"};
  enum class Type { NA, FLOAT, INT, SP, DP, STEP, UT, SCA, GI, SYNC, IT, BS };
  static constexpr std::array<std::string_view, 12> kTypeNames = {"na", "float", "int", "sp",   "dp", "step",
                                                                  "ut", "sca",   "gi",  "sync", "it", "bs"};

  std::string Str() const;
  // Appends the same text to `out`, which keeps its room from one record to the next.
  void AppendText(std::string& out) const;

  // Writes the beginning of a record's text, its value and its time ("1.500000,42"), into `head`, which has room for
  // kHeadRoom characters, and returns the end.
  static constexpr std::size_t kHeadRoom = std::numeric_limits<double>::max_exponent10 + 48;
  static char* WriteHead(char* head, double value, std::uint64_t timestamp);

  // Throws std::invalid_argument or std::out_of_range when the value or the time is no number.
  static RedisRecord Parse(const std::string& text);
  static std::optional<RedisRecord> TryParse(const std::string& text);

  // A flag is an attribute without a value. Setting one leaves an existing value alone.
  void Set(const std::string& key) { attributes.try_emplace(key); }
  void Set(Flag flag, bool on = true);

  template <typename T>
  void Set(const std::string& key, const T& attribute) {
    attributes[key] = ToText(attribute);
  }

  // T is std::string, double or an integer of 16 bits or more. Throws std::out_of_range when the attribute is absent
  // and boost::bad_lexical_cast when it does not convert.
  template <typename T>
  T Get(const std::string& key) const;
  // Nothing when the attribute is absent; otherwise as Get.
  template <typename T>
  std::optional<T> GetIf(std::string_view key) const;

  // For attributes that come from other programs: `absent` when there is none, nothing when it is no integer.
  std::optional<int> TryGetInt(std::string_view key, std::optional<int> absent = std::nullopt) const;

  bool Exists(std::string_view key) const { return attributes.contains(key); }
  bool Exists(Flag flag) const { return attributes.contains(FlagName(flag)); }

  void SetType(Type type) { attributes["type"] = TypeStr(type); }
  Type GetType() const;

  static std::string FlagStr(Flag flag) { return std::string(FlagName(flag)); }
  static constexpr std::string_view FlagName(Flag flag) { return kFlagNames.at(static_cast<std::size_t>(flag)); }
  static std::string TypeStr(Type type);

  double value = std::numeric_limits<double>::quiet_NaN();  // NaN: no value
  std::uint64_t timestamp = 0;                              // milliseconds since the epoch; 0: not set
  Attributes attributes;                                    // a key holds no ',' or '='
};

}  // namespace quorin
