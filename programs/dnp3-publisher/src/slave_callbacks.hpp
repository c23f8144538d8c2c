#pragma once

#include "quorin/daemon/retry.hpp"
#include "quorin/redis_record.hpp"
#include "slave_config.hpp"

namespace quorinDNP3 {

// Feeds the records of an outstation's input topics into its database.
class SlaveCallbacks {
 public:
  SlaveCallbacks(boost::asio::io_context& io, const SlaveConfig& config, dnp3::Outstation& outstation);

  // Until Redis is there the outstation keeps its initial values.
  void Start();
  void Stop();

 private:
  void EventCallback(const Signal& point, const std::string& message);
  void PublishRecord(const Signal& point, const quorin::RedisRecord& record);

  const ServedSignals& signals_;
  dnp3::Outstation& outstation_;
  quorin::redis::LocalClient redis_;
  quorin::daemon::Retry retry_;
};

}  // namespace quorinDNP3
