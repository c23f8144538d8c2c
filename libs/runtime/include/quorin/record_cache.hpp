#pragma once

#include <array>
#include <exception>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "quorin/redis/client.hpp"
#include "quorin/redis_record.hpp"

namespace quorin {

class RecordCacheBase {
 public:
  virtual ~RecordCacheBase() = default;

  // The newest record of the key, or a default record. Without `force` it is the copy last written or read here.
  virtual RedisRecord& Get(const std::string& key, bool force) = 0;

  // Pushes the record onto the key's list and trims that to `depth` (no list when 0), then announces it on the
  // channel of the same name when `publish` is set.
  virtual void Set(const std::string& key, const RedisRecord& record, int depth, bool publish) = 0;

 protected:
  // By key, looked up for every record stored.
  std::unordered_map<std::string, RedisRecord> cache_;
};

// The data points' lists in Redis. Every call may throw what the client throws; Get also what RedisRecord::Parse does.
class RecordCache : public RecordCacheBase {
 public:
  explicit RecordCache(redis::Client& client) : client_(client) {}

  RedisRecord& Get(const std::string& key, bool force) override;
  void Set(const std::string& key, const RedisRecord& record, int depth, bool publish) override;

  // Writes a text and leaves the copy alone.
  virtual void Set(const std::string& key, const std::string& text, int depth, bool publish);
  virtual bool Exists(const std::string& key);

 private:
  void Send(const std::string& key, const std::string& text, int depth, bool publish);

  redis::Client& client_;
  // What one Set sends, by whether it pushes and whether it publishes. The commands are kept from one call to the
  // next, and so is the text of the last record, so that storing a value allocates nothing once they have their room.
  std::array<std::vector<redis::Command>, 3> pipelines_;
  std::string text_;
};

// How many signals a program's start takes on in one exchange: few round trips, and little in flight at once.
inline constexpr std::size_t kStartBatch = 1024;

struct NewestRecord {
  RedisRecord record;          // a default record when the list is missing or empty
  std::exception_ptr failure;  // what RecordCache::Get would have thrown for the key
};

// The newest record of each key, read as RecordCache::Get(key, true) reads it (LLEN, then LINDEX 0 of a list that has
// entries) and kept nowhere, but with one wait for all the lengths and one for all the heads. A refused command or a
// text that is no record is the failure of its key alone; a lost connection is thrown.
std::vector<NewestRecord> ReadNewestRecords(redis::Client& client, std::span<const std::string* const> keys);

}  // namespace quorin
