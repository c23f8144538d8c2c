#include "quorin/iec10x/collector_config.hpp"

#include "quorin/daemon/json.hpp"

namespace quorin::iec10x {

using daemon::Json;

StatusSignals ReadSignals(const Json& station, std::initializer_list<const char*> status_keys,
                          const std::function<void(const Json&)>& read_signal) {
  StatusSignals statuses;
  for (const auto& [name, node] : daemon::ChildOrEmpty(station, "signals")) {
    if (node.count(daemon::FirstKey(node, status_keys)) == 0) {
      read_signal(node);
    } else if (const ::iec10x::DeviceStatus status(node); status.enable) {
      statuses.emplace(status.type, status);
    }
  }
  return statuses;
}

void CheckRange(const char* key, int value, int lowest, int highest) {
  if (value >= lowest && value <= highest) return;
  throw std::invalid_argument(std::string(key) + " must be from " + std::to_string(lowest) + " to " +
                              std::to_string(highest) + ", not " + std::to_string(value));
}

AsduSettings AsduSettings::Read(const Json& station) {
  return {station.get<int>("asdu_address"), station.get<int>("asdu_size"), station.get<int>("cot_size"),
          station.get<int>("ioa_size")};
}

void AsduSettings::Check() const {
  CheckRange("asdu_size", asdu_size, 1, 2);
  CheckRange("cot_size", cot_size, 1, 3);
  CheckRange("ioa_size", ioa_size, 1, 3);
  CheckRange("asdu_address", asdu_address, 0, (1 << (8 * asdu_size)) - 1);
}

}  // namespace quorin::iec10x
