#include "quorin/iec10x/publisher_station.hpp"

#include <limits>

#include "quorin/json.hpp"

namespace quorin::publisher {

using quorin::Json;

Station::Station(const Json& node, const Dialect& program_dialect)
    : StationConfigBase(node),
      dialect(program_dialect),
      cache_key(node.get<std::string>("cache_key")),
      cache_size(node.get<int>("cache_size")),
      asdu_size(node.get<int>("asdu_size")),
      cot_size(node.get<int>("cot_size")),
      ioa_size(node.get<int>("ioa_size")),
      time_sync(node.get<bool>("time_sync")),
      message_size(node.get<int>("message_size")) {
  RequireRange("asdu_size", asdu_size, 1, 2);
  RequireRange("cot_size", cot_size, 1, 3);
  RequireRange("ioa_size", ioa_size, 1, 4);
}

void Station::ReadSignals(const Json& node) {
  const char* other_status_key = dialect.status_by_tag_job_todo ? "tag_job_todo" : "todo";
  std::vector<SignalTable::value_type> read;
  if (const auto listed = node.get_child_optional("signals")) read.reserve(listed->size());
  status_signals = iec10x::ReadSignals(node, {"todo", other_status_key}, [&read](const Json& entry) {
    Signal signal(entry);
    if (signal.enable) read.emplace_back(Address(signal.common_address, signal.object_address), std::move(signal));
  });
  signals = SignalTable(std::move(read));
}

const Signal* Station::Find(const Address& address) const {
  const auto found = signals.find(address);
  return found == signals.end() ? nullptr : &found->second;
}

bool Station::HasCommonAddress(std::uint32_t common_address) const {
  const auto first = signals.lower_bound({common_address, std::numeric_limits<int>::min()});
  return first != signals.end() && first->first.first == common_address;
}

Asdu Station::EmptyAsdu() const {
  Asdu asdu;
  asdu.cot_size = static_cast<std::uint8_t>(cot_size);
  asdu.ca_size = static_cast<std::uint8_t>(asdu_size);
  asdu.ioa_size = static_cast<std::uint8_t>(ioa_size);
  return asdu;
}

void Station::RequireRange(const char* key, int value, int lowest, int highest) const {
  if (enable) iec10x::CheckRange(key, value, lowest, highest);
}

}  // namespace quorin::publisher
