#include "slave_config.hpp"

#include <algorithm>
#include <cmath>

#include "outstation_application.hpp"

namespace quorinDNP3 {
namespace {

std::vector<dnp3::PointSettings> ConfigureDatabase(const ServedSignals& signals) {
  std::vector<dnp3::PointSettings> points;
  points.reserve(signals.size());
  for (const auto& [key, signal] : signals) {
    if (signal.is_command()) continue;
    const bool counts = signal.type == SignalType::COUNTER || signal.type == SignalType::FROZENCOUNTER;
    points.push_back({.type = signal.point_type(),
                      .index = signal.index,
                      .event_class = signal.point_class,
                      .deadband = counts ? std::max(0.0, std::trunc(signal.deadband)) : signal.deadband,
                      .static_variation = signal.static_variation,
                      .event_variation = signal.event_variation});
  }
  return points;
}

}  // namespace

SlaveConfig::SlaveConfig(const Json& node) : enable(node.get("enable", false)) {
  InitSignals(node);
  const StationKeys keys(node, "slave_name");
  name = keys.name();
  alias = keys.alias();
  time_sync_interval = keys.Seconds("time_sync_interval_sec", 0);
  settings = {.link = keys.Link(),
              .select_timeout = keys.Milliseconds("select_ms", 10000),
              .confirm_timeout = keys.Timeout("timeout_ms"),
              .max_tx_fragment = keys.FragmentSize("max_tx_frag_size"),
              .unsolicited_classes = keys.UnsolicitedClasses(),
              .accepts_time = time_sync_interval >= dnp3::Duration::zero(),
              .points = ConfigureDatabase(signals)};
}

void SlaveConfig::InitSignals(const Json& node) {
  const Json& listed = quorin::daemon::ChildOrEmpty(node, "signals");
  std::vector<ServedSignals::value_type> read;
  read.reserve(listed.size());
  for (const auto& [unnamed, element] : listed) {
    if (const std::string key = quorin::daemon::FirstKey(element, {"job_todo", "todo"}); element.count(key) != 0) {
      if (const DeviceStatus status(element, key); status.enable) status_points.emplace(status.type, status);
    } else if (Signal signal(element); signal.enable) {
      read.emplace_back(signal.key(), std::move(signal));
    }
  }
  const std::size_t count = read.size();
  signals = ServedSignals(std::move(read));
  if (signals.size() != count) throw std::invalid_argument("dublicate signals (signal_type + index) found");
}

std::unique_ptr<StationConfig> MakeOutstation(const Json& node, const LinkContext& link) {
  return std::make_unique<OutstationApplication>(SlaveConfig(node), link);
}

}  // namespace quorinDNP3
