#pragma once

#include <list>

#include "job.hpp"
#include "quorin/timer.hpp"

namespace system_probe {

// A group of signals that are scanned together.
class Device {
 public:
  Device(const quorin::service::Json& config, boost::asio::io_context& io, quorin::redis::Client& publisher);

  // Subscribes the outputs and arms the first scan.
  void start(quorin::redis::Client& subscriber);
  std::string Describe() const;

 private:
  void ScheduleScan();
  void Scan();

  quorin::redis::Client& publisher_;
  unsigned scan_rate_ms_;
  std::string device_alias_;
  std::vector<std::unique_ptr<Job>> jobs_;
  quorin::Timer timer_;
};

class SystemProbe : public quorin::daemon::Service {
 public:
  SystemProbe(const quorin::service::Json& config, boost::asio::io_context& io);

  void Start() override;

 private:
  quorin::redis::LocalClient publisher_;
  quorin::redis::LocalClient subscriber_;
  std::list<Device> devices_;
};

}  // namespace system_probe
