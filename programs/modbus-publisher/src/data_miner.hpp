#pragma once

#include "device_config.hpp"
#include "quorin/daemon/retry.hpp"
#include "quorin/record_cache.hpp"

namespace modbusPublisher {

enum class Status { kGood = 1, kBad = 2 };

// The Redis side: keeps the register map filled, and publishes the masters' writes and the status records.
class DataMiner {
 public:
  DataMiner(boost::asio::io_context& io, const DeviceConfig& config);

  // Without Redis this logs the fact, and the map stays empty until Redis is there. A connection that is lost later
  // throws out of the loop.
  void Start();
  void Stop();

  RegisterMap& map() { return map_; }

  // `device` only names the cause in the log. A failure is logged.
  void DeviceStatusPush(StatusType type, Status status, const std::string& device);

 private:
  void AwaitRedis();
  void FollowAll();
  void Follow(const std::vector<const Signal*>& batch);
  bool Publish(const std::string& topic, double value);
  bool Store(const std::string& topic, const quorin::RedisRecord& record);

  const DeviceConfig& config_;
  quorin::redis::LocalClient client_;
  quorin::RecordCache cache_;
  quorin::redis::LocalClient subscriber_;
  RegisterMap map_;
  Status communication_ = Status::kBad;  // a master may have come before Redis
  quorin::daemon::Retry retry_;
};

}  // namespace modbusPublisher
