#pragma once

#include "quorin/redis_record.hpp"
#include "slave_config.hpp"

namespace quorinDNP3 {

// Feeds the records of an outstation's input topics into its database.
class SlaveCallbacks {
 public:
  SlaveCallbacks(boost::asio::io_context& io, const SlaveConfig& config, dnp3::Outstation& outstation);

  // Without Redis the outstation keeps its initial values.
  void Start();
  void Stop() { redis_.Stop(); }

 private:
  void EventCallback(const Signal& point, const std::string& message);
  void PublishRecord(const Signal& point, const quorin::RedisRecord& record);

  const Signals& signals_;
  dnp3::Outstation& outstation_;
  quorin::redis::LocalClient redis_;
};

}  // namespace quorinDNP3
