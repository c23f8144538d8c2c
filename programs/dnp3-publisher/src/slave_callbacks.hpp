#pragma once

#include "event_record.hpp"
#include "quorin/daemon/retry.hpp"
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
  void EventCallback(const Signal& point, std::string_view message);
  void PublishRecord(const Signal& point, const EventRecord& record, std::string_view message);

  const ServedSignals& signals_;
  dnp3::Outstation& outstation_;
  quorin::redis::LocalClient redis_;
  quorin::daemon::Retry retry_;
};

}  // namespace quorinDNP3
