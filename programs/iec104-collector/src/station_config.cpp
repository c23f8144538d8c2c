#include "station_config.hpp"

#include "quorin/daemon/json.hpp"

namespace quorin::iec104 {

using daemon::Json;

std::vector<StationConfig> StationConfig::Load(const std::string& path) {
  const Json root = daemon::ReadJsonFile(path);
  std::vector<StationConfig> stations;
  for (const auto& [name, node] : daemon::ChildOrEmpty(root, daemon::FirstKey(root, {"devices", "stations"}))) {
    if (StationConfig station(node); station.enable) stations.push_back(std::move(station));
  }
  return stations;
}

StationConfig::StationConfig(const Json& node)
    : MasterStationConfig(node),
      host(node.get<std::string>("host")),
      port(node.get<int>("port")),
      rwt(node.get<int>("rwt")),
      swt(node.get<int>("swt")),
      t1(node.get<int>("t1")),
      t2(node.get<int>("t2")),
      t3(node.get<int>("t3")),
      asdu(iec10x::AsduSettings::Read(node)),
      originator(node.get("originator", 0)),
      send_dt(node.get("send_dt", true)) {
  status_signals = iec10x::ReadSignals(node, {"tag_job_todo", "todo"}, [this](const Json& element) {
    const ::iec10x::Signal signal(element);
    if (signal.enable) signals.emplace(Address(signal.common_address, signal.object_address), signal);
  });
}

}  // namespace quorin::iec104
