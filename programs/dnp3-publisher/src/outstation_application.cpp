#include "outstation_application.hpp"

#include "quorin/clockmux/clockmux.hpp"
#include "quorin/dnp3-common/logging.hpp"

namespace quorinDNP3 {

OutstationApplication::OutstationApplication(SlaveConfig config, const LinkContext& link)
    : config_(std::move(config)),
      host_(link.host),
      publisher_(link.io, "dnp3s-cmd-" + config_.alias),
      commands_(config_.signals, publisher_),
      outstation_(link.channel, config_.settings, *this, ConsoleLogger(config_.name, link.log_filter)),
      callbacks_(link.io, config_, outstation_) {
  // The database has its own copy of the points.
  std::vector<dnp3::PointSettings>().swap(config_.settings.points);
  if (link.connection == ConnectionType::SERIAL) {
    tracker_.emplace(PeerTracker::Side::kOutstation, link.connection, config_.alias);
  }
  MarkMaster(false);
}

void OutstationApplication::Enable() {
  callbacks_.Start();
  DeviceStatusPush(DeviceStatus::ValueType::kUp);
}

void OutstationApplication::Disable() {
  callbacks_.Stop();
  DeviceStatusPush(DeviceStatus::ValueType::kDown);
}

bool OutstationApplication::NeedsTime() {
  if (config_.time_sync_interval <= dnp3::Duration::zero()) return false;
  return !last_time_write_ || std::chrono::steady_clock::now() - *last_time_write_ >= config_.time_sync_interval;
}

// Also after a refusal we stop asking: the master could only offer the same again.
bool OutstationApplication::WriteTime(dnp3::Timestamp time) {
  last_time_write_ = std::chrono::steady_clock::now();
  if (!std::in_range<int>(time / 1000)) {
    QLOG_WARN(kPrefix) << "The master's time is beyond what the clock can be set to: " << time;
    return false;
  }
  const auto seconds = static_cast<int>(time / 1000);
  return quorin_clockmux_settimeofday(quorin::clockmux::kDnp3, seconds, static_cast<int>(time % 1000) * 1000) == 0;
}

void OutstationApplication::MarkMaster(bool connected) {
  if (tracker_) tracker_->Mark(host_, connected);
}

void OutstationApplication::DeviceStatusPush(DeviceStatus::ValueType value) {
  const auto found = config_.status_points.find(DeviceStatus::StatusType::device_running);
  if (found == config_.status_points.end()) return;
  found->second.Publish(publisher_, value);
  QLOG_DEBUG(kPrefix) << "Internal measurement: " << found->second.text << " ,value: " << static_cast<int>(value);
}

}  // namespace quorinDNP3
