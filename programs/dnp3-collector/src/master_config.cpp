#include "master_config.hpp"

#include "master_application.hpp"

namespace quorinDNP3 {
namespace {

// By the bits of "groups_scan_mask".
constexpr std::uint8_t kScanGroups[] = {1, 3, 10, 20, 21, 30, 40, 110};

dnp3::TimeSyncMode ChooseTimeSyncMode(const Json& node, bool lan) {
  if (const auto mode = node.get_optional<std::string>("timesync_mode")) lan = Squeeze(*mode) != "NON-LAN";
  return lan ? dnp3::TimeSyncMode::kLan : dnp3::TimeSyncMode::kNonLan;
}

// Only a number counts, so a JSON `true` does not disable.
bool ReadUnsolicitedDisable(const Json& node) {
  if (node.count("unsol_disable") == 0) return true;
  const int number = node.get("unsol_disable", 0);
  return number > 0 && number <= 255;
}

std::vector<dnp3::Scan> ReadScans(const StationKeys& keys) {
  const dnp3::Duration integrity = keys.Seconds("integrity_interval", 0, "integrity_scan_interval");
  const dnp3::Duration events = keys.Seconds("exception_interval", 0, "exception_scan_interval");
  const dnp3::Duration groups = keys.Seconds("groups_interval", 0, "groups_scan_interval");
  const int mask = keys.Get("groups_scan_mask", 0);

  std::vector<dnp3::Scan> scans = {{events, dnp3::kEventClasses}, {integrity, dnp3::kAllClasses}};
  for (std::size_t bit = 0; bit < std::size(kScanGroups); ++bit) {
    if ((mask >> bit & 1) != 0) scans.push_back({.period = groups, .group = kScanGroups[bit]});
  }
  std::erase_if(scans, [](const dnp3::Scan& scan) { return scan.period == dnp3::Duration::zero(); });
  return scans;
}

}  // namespace

MasterConfig::MasterConfig(const Json& node, bool lan) {
  const StationKeys keys(node, "master_name");
  enable = keys.Get("enable", false);
  name = keys.name();
  alias = keys.alias();

  settings.link = keys.Link();
  settings.response_timeout = keys.Timeout("poll_timeout_ms", "timeout_ms");
  settings.max_rx_fragment = keys.FragmentSize("max_rx_frag_size");
  settings.time_sync_period = keys.Seconds("time_sync_interval_sec", 0);
  if (settings.time_sync_period >= dnp3::Duration::zero()) settings.time_sync = ChooseTimeSyncMode(node, lan);
  settings.scans = ReadScans(keys);
  settings.unsolicited_classes = keys.UnsolicitedClasses();
  settings.disable_unsolicited = settings.unsolicited_classes == 0 && ReadUnsolicitedDisable(node);

  const std::string status_key = keys.newer() ? "todo" : "job_todo";
  for (const auto& element : quorin::daemon::ChildOrEmpty(node, "signals")) {
    if (element.second.count(status_key) != 0) {
      if (const DeviceStatus status(element.second, status_key); status.enable)
        status_points.emplace(status.type, status);
    } else if (const Signal signal(element.second); signal.enable) {
      signals.emplace(signal.key(), signal);
    }
  }
}

std::unique_ptr<StationConfig> MakeMaster(const Json& node, const LinkContext& link) {
  return std::make_unique<MasterApplication>(MasterConfig(node, link.connection == ConnectionType::TCP), link);
}

}  // namespace quorinDNP3
