#include "station_config.hpp"

#include <boost/lexical_cast/try_lexical_convert.hpp>
#include <limits>

#include "log_prefix.hpp"
#include "quorin/daemon/json.hpp"

namespace quorin::iec103 {
namespace {

using daemon::Json;

template <typename Signal>
void AddIfEnabled(std::map<SignalKey, std::vector<Signal>>& signals, const Signal& signal) {
  if (signal.enable) signals[{signal.function, signal.object_address, signal.info_number}].push_back(signal);
}

int LinkNumber(const std::string& name) {
  int number = 0;
  if (boost::conversion::try_lexical_convert(name, number)) return number;
  throw std::invalid_argument("The name of a station must be its link address, not \"" + name + "\"");
}

}  // namespace

FleetingSignal::FleetingSignal(const Json& node) try
    : Signal(node), normalise_time_ms(node.get("normalise_time_ms", 0)) {
} catch (const std::exception& error) {
  throw std::runtime_error(std::string("Failed to load fleet signals: ") + error.what());
}

StationConfig::StationConfig(const Json& node)
    : MasterStationConfig(node),
      serial(iec10x::SerialConfig(node)),
      link_address(node.get<int>("link_address")),
      asdu_address(node.get<int>("asdu_address")),
      serial_delay_ms(node.get("serial_delay", 50)) {
  const auto timing = [&node](const char* key, int fallback, const char* older_key) {
    return node.count("alias") != 0 ? node.get(key, fallback) : node.get<int>(older_key);
  };
  poll_interval_ms = timing("poll_interval_ms", 100, "scan_rate_ms");
  poll_timeout_ms = timing("poll_timeout_ms", 1000, "timeout_ms");
  retry_count = timing("poll_retry_count", 3, "retry_count");
  retry_delay_ms = timing("poll_retry_delay_ms", 500, "retry_delay_ms");
  // The frames have one octet for it; any other number would address another station.
  iec10x::CheckRange("link_address", link_address, 0, 0xFF);
  iec10x::CheckRange("The poll time-out", poll_timeout_ms, 1, std::numeric_limits<int>::max());

  status_signals = iec10x::ReadSignals(node, {"tag_job_todo", "todo"}, [this](const Json& element) {
    element.count("fleeting") != 0 ? AddIfEnabled(fleeting_signals, FleetingSignal(element))
                                   : AddIfEnabled(signals, ::iec10x::Signal(element));
  });
}

LineConfig LineConfig::Load(const std::string& path) {
  const Json root = daemon::ReadJsonFile(path);
  const bool listed = root.count("devices") != 0;
  LineConfig line;
  for (const auto& [member, node] : listed ? root.get_child("devices") : root) {
    const std::string name = listed ? node.get<std::string>("link_address") : member;
    QLOG_DEBUG(kLog) << "Reading config for link " << name;
    if (StationConfig station(node); station.enable) line.stations.emplace(LinkNumber(name), std::move(station));
    ++line.configured;
  }
  return line;
}

}  // namespace quorin::iec103
