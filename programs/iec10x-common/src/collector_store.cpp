#include "quorin/iec10x/collector_store.hpp"

#include "quorin/log/log.hpp"

namespace quorin::iec10x {

RedisRecord StationStore::Newest(const std::string& topic) {
  try {
    return cache_.Get(topic, false);
  } catch (const std::logic_error&) {
    QLOG_WARN(settings_.log_prefix) << "The newest entry of " << topic << " is not a record";
    return {};
  }
}

void StationStore::AddToAutolist(std::initializer_list<unsigned> address) {
  std::string member;
  for (const unsigned number : address) member += (member.empty() ? "" : " ") + std::to_string(number);
  redis_.Exec("SADD", "iec-autolist/" + settings_.alias, member);
}

void StationStore::DeviceStatusPush(StatusType type, int value) {
  const auto found = settings_.status_signals.find(type);
  if (found == settings_.status_signals.end()) return;

  Save(found->second.output_topic, ::iec10x::DeviceStatus::Record(value));
  QLOG_DEBUG(settings_.log_prefix) << "Internal status measurement TYPE: " << found->second.todo << " VAL: " << value
                                   << " " << settings_.log_address;
}

}  // namespace quorin::iec10x
