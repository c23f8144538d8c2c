#include "quorin/record_cache.hpp"

namespace quorin {

RedisRecord& RecordCache::Get(const std::string& key, bool force) {
  if (const auto cached = cache_.find(key); cached != cache_.end() && !force) return cached->second;

  RedisRecord record;
  if (client_.Exec("LLEN", key).integer > 0) {
    // A publisher that drains the list may have taken the last entry in between.
    if (const redis::Message head = client_.Exec("LINDEX", key, 0); !head.IsNil())
      record = RedisRecord::Parse(head.text);
  }
  return cache_[key] = std::move(record);
}

void RecordCache::Set(const std::string& key, const RedisRecord& record, int depth, bool publish) {
  cache_[key] = record;
  Set(key, record.Str(), depth, publish);
}

void RecordCache::Set(const std::string& key, const std::string& text, int depth, bool publish) {
  std::vector<redis::Command> commands;
  commands.reserve(3);
  // The arguments in one go, where adding them one by one would grow each list twice.
  if (depth > 0) {
    commands.emplace_back("LPUSH").args = {key, text};
    commands.emplace_back("LTRIM").args = {key, "0", std::to_string(depth - 1)};
  }
  if (publish) commands.emplace_back("PUBLISH").args = {key, text};
  client_.Pipeline(commands);
}

bool RecordCache::Exists(const std::string& key) { return client_.Exec("EXISTS", key).integer != 0; }

}  // namespace quorin
