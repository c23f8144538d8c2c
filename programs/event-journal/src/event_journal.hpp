#pragma once

#include "quorin/redis/client.hpp"
#include "quorin/service/service_config.hpp"

namespace event_journal {

inline constexpr const char* kPrefix = "EventJournal";

// Appends a line to /root/device_events whenever a watched channel changes its value.
class EventJournal : public quorin::daemon::Service {
 public:
  EventJournal(const quorin::service::Json& config, boost::asio::io_context& io);

  void Start() override;
  void Stop() override { quorin::service::UnsubscribeAndDeliver(subscriber_, io_); }

 private:
  // One direction of a signal.
  struct Channel {
    std::string name;
    std::string label;  // the first three fields of its lines
    char mark;
    std::optional<double> journalled;
  };

  void AddSignal(const quorin::service::Json& signal);
  static void LogValue(Channel& channel, const quorin::RedisRecord& record);

  boost::asio::io_context& io_;
  quorin::redis::Client subscriber_;
  std::vector<Channel> channels_;
};

}  // namespace event_journal
