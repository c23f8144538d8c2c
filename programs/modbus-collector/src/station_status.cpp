#include "station_status.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include "quorin/json.hpp"
#include "quorin/log/colours.hpp"
#include "quorin/log/local_time.hpp"
#include "quorin/log/log.hpp"
#include "quorin/record_cache.hpp"
#include "quorin/record_conventions.hpp"
#include "quorin/redis/message.hpp"

namespace Modbus {
namespace {

namespace colour = quorin::log::colour;

struct Style {
  const char* name;
  const char* colour;
};

Style StyleOf(StatusValue value) {
  if (value == StatusValue::ERROR_OFF) return {"ERROR_OFF", colour::kGreen};
  if (value == StatusValue::ERROR_ON) return {"ERROR_ON", colour::kRed};
  return {"INDETERMINATE", colour::kYellow};
}

}  // namespace

StatusTagConfig::StatusTagConfig(const quorin::Json& tag)
    : enable(tag.get<bool>("enable")),
      todo(tag.get<std::string>(tag.count("alias") ? "todo" : "tag_job_todo")),
      alias(tag.get<std::string>(tag.count("alias") ? "alias" : "signal_alias")),
      input_topic(tag.get<std::string>("input_topic")),
      output_topic(tag.get<std::string>("output_topic")) {}

StationStatus::StationStatus(std::uint8_t station_id, const std::vector<StatusTagConfig>& tags,
                             quorin::RecordCache& cache)
    : station_id_(station_id), cache_(cache) {
  for (const StatusTagConfig& tag : tags) {
    if (tag.enable && boost::iequals(tag.todo, "COMMUNICATION_STATUS")) topics_.push_back(tag.output_topic);
  }
}

void StationStatus::StatusPush(StatusValue value) {
  quorin::RedisRecord record = quorin::StatusRecord(static_cast<int>(value));
  for (const char* key : {"ioa", "asdu", "sin", "fan"}) record.Set(key, 0);
  const Style style = StyleOf(value);
  for (const std::string& topic : topics_) {
    QLOG_DEBUG("TAG") << style.colour << "[STATUS-TAG] " << colour::kReset << "Station " << int{station_id_}
                      << " COMMUNICATION_STAT: " << style.name << " " << GetTimeStr(record.timestamp) << " ("
                      << record.timestamp << ")";
    StoreRecord(cache_, topic, record);
  }
}

bool StoreRecord(quorin::RecordCache& cache, const std::string& topic, const quorin::RedisRecord& record) {
  try {
    cache.Set(topic, record, 1, true);
    return true;
  } catch (const quorin::redis::ReplyError& error) {
    QLOG_WARN("TAG") << "Cannot store a record in " << topic << ": " << error.what();
    return false;
  }
}

std::string GetTimeStr(std::uint64_t unix_ms) {
  return quorin::log::LocalTimeText(static_cast<std::time_t>(unix_ms / 1000));
}

}  // namespace Modbus
