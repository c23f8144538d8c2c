#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "quorin/redis_record.hpp"

namespace quorin {

// A record read where its text lies, for the paths that read one per event: nothing is copied or allocated. It takes
// the plain texts that nearly all records are, with a value and a time that are plain numbers, and leaves every other
// to RedisRecord::Parse. What it takes, it reads as RedisRecord::Parse and the look-ups of a RedisRecord read it.
class RecordText {
 public:
  using Attribute = std::pair<std::string_view, std::string_view>;  // as in the text: a ',' is still a '\t'

  RecordText() = default;
  // It points into itself and into the text.
  RecordText(const RecordText&) = delete;
  RecordText& operator=(const RecordText&) = delete;

  // False, with nothing read, for a text that is not plain. The text must outlive what was read, so a temporary,
  // which would be gone by the next statement, is refused when the call is built.
  bool Read(const std::string& text);
  bool Read(const std::string&& text) = delete;

  // In the order of the text, a key given twice included. Where a key is given twice, the last one counts.
  std::span<const Attribute> attributes() const { return {attributes_.data(), count_}; }

  std::optional<std::string_view> Find(std::string_view key) const;
  bool Exists(std::string_view key) const { return Find(key).has_value(); }
  bool Exists(RedisRecord::Flag flag) const { return Exists(RedisRecord::FlagName(flag)); }

  // T is an integer of 16 bits or more. As RedisRecord::Get and GetIf, errors included.
  template <typename T>
  std::optional<T> GetIf(std::string_view key) const;
  template <typename T>
  T Get(std::string_view key) const;
  std::optional<int> TryGetInt(std::string_view key, std::optional<int> absent = std::nullopt) const;
  // What Get gives for an attribute that has been found.
  template <typename T>
  static T Number(std::string_view key, std::string_view text);

  RedisRecord::Type GetType() const;

  double value = 0;
  std::uint64_t timestamp = 0;

 private:
  static constexpr std::size_t kMostAttributes = 24;

  std::array<Attribute, kMostAttributes> attributes_;
  std::size_t count_ = 0;
};

}  // namespace quorin
