#include "system_probe.hpp"

#include <cstdint>
#include <functional>
#include <limits>

namespace system_probe {
namespace {

using quorin::service::Json;

// Builds the enabled devices or signals of a list. One that cannot be built is logged, and the others go on. `build`
// returns the description of what it built.
void BuildEach(const Json& parent, const char* list, const char* alias_key, const char* what,
               const std::function<std::string(const Json&)>& build) {
  for (const auto& [key, element] : quorin::daemon::ChildOrEmpty(parent, list)) {
    const auto alias = element.get<std::string>(alias_key);
    if (!quorin::service::IsEnabled(element)) {
      QLOG_INFO(kPrefix) << what << " " << alias << " is disabled";
      continue;
    }
    try {
      const std::string description = build(element);
      QLOG_INFO(kPrefix) << what << " initialized: " << description;
    } catch (const std::runtime_error& error) {
      QLOG_ERROR(kPrefix) << what << " " << alias << " was not initialized: " << error.what();
    }
  }
}

// Read as unsigned, -5 would be a scan every 49 days.
unsigned ScanRate(const Json& device) {
  const auto rate = device.get<std::int64_t>("scan_rate_ms");
  if (rate < 0 || rate > std::numeric_limits<unsigned>::max()) {
    throw std::runtime_error("scan_rate_ms out of range: " + std::to_string(rate));
  }
  return static_cast<unsigned>(rate);
}

}  // namespace

Device::Device(const Json& config, boost::asio::io_context& io, quorin::redis::Client& publisher)
    : publisher_(publisher),
      scan_rate_ms_(ScanRate(config)),
      device_alias_(config.get<std::string>("device_alias")),
      timer_(io) {
  BuildEach(config, "signals", "signal_alias", "Signal", [this](const Json& signal) {
    return jobs_.emplace_back(MakeJob(SignalConfig(signal)))->config().Describe();
  });
  if (jobs_.empty()) throw std::runtime_error("No signals configured");
}

std::string Device::Describe() const {
  return Labelled('6', "alias: ", device_alias_) + Labelled('6', " scan_rate_ms: ", std::to_string(scan_rate_ms_));
}

// Subscribing here and not while the signals are built makes an absent Redis a failed start, not a deaf relay.
void Device::start(quorin::redis::Client& subscriber) {
  for (const std::unique_ptr<Job>& job : jobs_) {
    if (!job->config().is_subscriber()) continue;
    subscriber.Subscribe(job->config().input_topic,
                         [&job](const std::string&, const std::string& message) { job->subscribe_job(message); });
  }
  ScheduleScan();
}

void Device::ScheduleScan() {
  timer_.Start(std::chrono::milliseconds(scan_rate_ms_ == 0 ? 1000 : scan_rate_ms_), [this] { Scan(); });
}

void Device::Scan() {
  QLOG_DEBUG(kPrefix) << "Starting jobs in device " << device_alias_;
  for (const std::unique_ptr<Job>& job : jobs_) {
    const auto subject = [&] { return Labelled('6', "dev: ", device_alias_) + " " + job->config().Describe(); };
    try {
      QLOG_INFO(kPrefix) << "Starting job " << subject();
      job->publish_job(publisher_);
      QLOG_INFO(kPrefix) << "Job completed " << subject();
    } catch (const std::exception& error) {
      QLOG_ERROR(kPrefix) << "Job failed " << subject() << " what: " << error.what();
    }
  }
  ScheduleScan();
  QLOG_DEBUG(kPrefix) << "Jobs completed in device " << device_alias_;
}

SystemProbe::SystemProbe(const Json& config, boost::asio::io_context& io)
    : publisher_(io, "System-probe-pub"), subscriber_(io, "System-probe-sub") {
  BuildEach(config, "devices", "device_alias", "Device",
            [&](const Json& device) { return devices_.emplace_back(device, io, publisher_).Describe(); });
  if (devices_.empty()) throw std::runtime_error("No devices configured");
}

void SystemProbe::Start() {
  // Both connect again on their first use, should Redis not be there yet.
  publisher_.Start();
  subscriber_.Start();
  for (Device& device : devices_) device.start(subscriber_);
}

}  // namespace system_probe
