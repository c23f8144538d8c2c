/*
 * Keeps the latest record of each key in memory in front of Redis lists whose newest entry is at
 * index 0. Writes push, trim and publish in one pipeline, and a separate function reads the newest
 * records of many keys in two batches.
 */
#include "quorin/record_cache.hpp"

#include <charconv>
#include <limits>

namespace quorin {

// A missing or empty list is cached as a default record too, so Redis is asked again only with
// force.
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
  text_.clear();
  record.AppendText(text_);
  Send(key, text_, depth, publish);
}

// Leaves cache_ untouched, so a Get without force still returns what was cached before.
void RecordCache::Set(const std::string& key, const std::string& text, int depth, bool publish) {
  Send(key, text, depth, publish);
}

void RecordCache::Send(const std::string& key, const std::string& text, int depth, bool publish) {
  const bool push = depth > 0;
  if (!push && !publish) return;
  // One prepared pipeline for each combination: push only is 0, publish only is 1, both is 2.
  std::vector<redis::Command>& commands = pipelines_[(push ? 1 : 0) + (publish ? 2 : 0) - 1];
  if (commands.empty()) {
    if (push) {
      commands.emplace_back("LPUSH").args.resize(2);
      commands.emplace_back("LTRIM").args = {"", "0", ""};
    }
    if (publish) commands.emplace_back("PUBLISH").args.resize(2);
  }
  // Assigned in place, each text keeps the room that it had.
  for (redis::Command& command : commands) {
    command.args[0] = key;
    // LPUSH and PUBLISH have two arguments and take the text; LTRIM has three and takes only the
    // key.
    if (command.args.size() == 2) command.args[1] = text;
  }
  if (push) {
    std::array<char, std::numeric_limits<int>::digits10 + 2> last;
    // LTRIM's last index is inclusive, so depth 5 writes 4 and keeps five entries.
    commands[1].args[2].assign(last.data(), std::to_chars(last.data(), last.data() + last.size(), depth - 1).ptr);
  }
  client_.Pipeline(commands);
}

std::vector<NewestRecord> ReadNewestRecords(redis::Client& client, std::span<const std::string* const> keys) {
  std::vector<NewestRecord> newest(keys.size());
  for (const std::string* key : keys) client.Queue(redis::Command("LLEN").AddArgs(*key));
  std::vector<std::size_t> listed;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    try {
      if (client.GetResponse().integer > 0) listed.push_back(i);
    } catch (const redis::ReplyError&) {
      // Stored rather than thrown, because the remaining replies must still be read to stay
      // matched to their keys.
      newest[i].failure = std::current_exception();
    }
  }

  for (const std::size_t i : listed) client.Queue(redis::Command("LINDEX").AddArgs(*keys[i], 0));
  for (const std::size_t i : listed) {
    try {
      // A publisher that drains the list may have taken the last entry in between.
      if (const redis::Message head = client.GetResponse(); !head.IsNil())
        newest[i].record = RedisRecord::Parse(head.text);
    } catch (const redis::ConnectionError&) {
      // A lost connection ends the whole read; other errors fail only their own key.
      throw;
    } catch (const std::exception&) {
      newest[i].failure = std::current_exception();
    }
  }
  return newest;
}

bool RecordCache::Exists(const std::string& key) { return client_.Exec("EXISTS", key).integer != 0; }

}  // namespace quorin
