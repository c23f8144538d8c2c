#pragma once

#include "quorin/iec10x/collector_config.hpp"
#include "quorin/record_cache.hpp"

namespace quorin::iec10x {

// The values of status records.
inline constexpr int kStatusGood = 1;
inline constexpr int kStatusFailed = 2;
inline constexpr int kStatusStopped = 3;

// What a collector keeps in Redis for one station. Every call but Start may throw what the Redis client throws.
class StationStore {
 public:
  struct Settings {
    std::string client_name;
    std::string alias;
    StatusSignals status_signals;
    std::string log_prefix;
    std::string log_address;  // how the log names the station: "LINK: 5"
  };

  StationStore(boost::asio::io_context& io, Settings settings)
      : settings_(std::move(settings)), redis_(io, settings_.client_name), cache_(redis_) {}

  bool Start() { return redis_.Start(); }
  void Stop() { redis_.Stop(); }

  // Makes the record the topic's only one, and announces it.
  void Save(const std::string& topic, const RedisRecord& record) { cache_.Set(topic, record, 1, true); }

  // Only announces it, so that the answer to a command does not pass for the signal's value.
  void Publish(const std::string& topic, const RedisRecord& record) { redis_.Publish(topic, record.Str()); }

  // The record last saved, or else the one found in Redis. A text that is no record counts as none.
  RedisRecord Newest(const std::string& topic);

  // Adds the numbers, joined by blanks, to the set from which signals are picked at commissioning.
  void AddToAutolist(std::initializer_list<unsigned> address);

  // Does nothing when the station has no status signal of the type.
  void DeviceStatusPush(StatusType type, int value);

 private:
  const Settings settings_;
  redis::LocalClient redis_;
  RecordCache cache_;
};

}  // namespace quorin::iec10x
