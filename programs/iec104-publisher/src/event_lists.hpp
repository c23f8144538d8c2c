#pragma once

#include "config.hpp"
#include "quorin/redis/client.hpp"

namespace quorin::iec104 {

// The Redis lists that a station's events are taken from: the one named by its cache key, and any other whose name
// begins so. A name belongs to the station with the longest such key.
class EventLists {
 public:
  EventLists(redis::Client& client, const MasterStationConfig& config, const ClientConfig& station)
      : client_(client), config_(config), station_(station), keys_{station.cache_key} {}

  // One step of a look for the other lists, which walks through all of Redis, so it is not for every event. Each
  // step is short. True when the look is over: its lists are then the ones popped.
  bool ScanStep();

  // A batch from each list, oldest first, but no more than `limit` records in all.
  std::vector<std::string> Pop(int limit);

  // Whether the last Pop left nothing behind.
  bool drained() const { return drained_; }

 private:
  bool BelongsToAnotherStation(const std::string& key) const;

  redis::Client& client_;
  const MasterStationConfig& config_;
  const ClientConfig& station_;
  std::vector<std::string> keys_;
  bool drained_ = false;
  // Of the look under way.
  std::string cursor_ = "0";
  std::vector<std::string> scanned_;
};

}  // namespace quorin::iec104
