#pragma once

#include <list>

#include "quorin/record_cache.hpp"
#include "quorin/service/comparator.hpp"
#include "quorin/service/service_config.hpp"

namespace sms_notifier {

inline constexpr const char* kPrefix = "SMS-notifier";

enum class JobType { kSendSms, kDeviceControl, kDeviceStatus };

struct SMSSignal {
  // Throws for a signal that cannot be served.
  explicit SMSSignal(const quorin::service::Json& config);

  std::string output_topic;
  std::string text;
  JobType type;
  quorin::service::Comparator trigger;
  std::string input_topic;
  bool previous = false;  // send-sms: the last result of the trigger; device-control: the switch as it last saw it
};

// A list of phone numbers, the alarms that go to them, and one switch for all those alarms.
class Device {
 public:
  Device(const quorin::service::Json& config, quorin::redis::Client& publisher);

  void start(quorin::redis::Client& subscriber);
  bool empty() const { return signals_.empty(); }

 private:
  void RestoreSwitch(SMSSignal& control);
  void OnAlarmValue(SMSSignal& alarm, double value);
  void OnControl(SMSSignal& control, const quorin::RedisRecord& command);
  void PublishStatus(const SMSSignal& status);
  const SMSSignal* Last(JobType type) const;

  quorin::redis::Client& publisher_;
  quorin::RecordCache cache_;
  std::vector<std::string> phone_numbers_;
  std::vector<SMSSignal> signals_;
  bool enabled_ = true;
};

class SMSNotifier : public quorin::daemon::Service {
 public:
  SMSNotifier(const quorin::service::Json& config, boost::asio::io_context& io);

  void Start() override;
  void Stop() override { quorin::service::UnsubscribeAndDeliver(subscriber_, io_); }

 private:
  boost::asio::io_context& io_;
  quorin::redis::LocalClient subscriber_;
  quorin::redis::LocalClient publisher_;
  std::list<Device> devices_;
};

}  // namespace sms_notifier
