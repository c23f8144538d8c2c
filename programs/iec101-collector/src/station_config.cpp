#include "station_config.hpp"

#include <limits>

#include "quorin/daemon/json.hpp"

namespace quorin::iec101 {
namespace {

using daemon::Json;

const Json& StationOf(const Json& root) {
  const Json& devices = daemon::ChildOrEmpty(root, "devices");
  return devices.empty() ? root : devices.back().second;
}

}  // namespace

StationConfig::StationConfig(const std::string& path) : StationConfig(StationOf(daemon::ReadJsonFile(path))) {}

StationConfig::StationConfig(const Json& node)
    : MasterStationConfig(node),
      serial(iec10x::SerialConfig(node)),
      link_address(node.get<int>("link_address")),
      link_size(node.get<int>("link_size")),
      asdu(iec10x::AsduSettings::Read(node)) {
  const bool newer_keys = node.count("alias") != 0;
  poll_interval_ms = node.get<int>(newer_keys ? "poll_interval_ms" : "scan_rate_ms");
  poll_timeout_ms = node.get<int>(newer_keys ? "poll_timeout_ms" : "timeout_ms");
  poll_retry_count = std::max(1, newer_keys ? node.get("poll_retry_count", 1) : node.get<int>("retry_count"));

  status_signals = iec10x::ReadSignals(node, {newer_keys ? "todo" : "tag_job_todo"}, [this](const Json& element) {
    const ::iec10x::Signal signal(element);
    if (signal.enable) signals[{signal.common_address, signal.object_address}].push_back(signal);
  });
}

void StationConfig::Check() const {
  iec10x::CheckRange("cot_size", asdu.cot_size, 1, 2);  // only IEC 104 has a two-octet originator
  asdu.Check();
  iec10x::CheckRange("link_size", link_size, 1, 2);
  iec10x::CheckRange("link_address", link_address, 0, (1 << (8 * link_size)) - 1);
  iec10x::CheckRange("The poll time-out", poll_timeout_ms, 1, std::numeric_limits<int>::max());
}

}  // namespace quorin::iec101
