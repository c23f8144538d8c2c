#include "station_config.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include "quorin/daemon/json.hpp"

namespace ModbusCollector {
namespace {

using quorin::daemon::ChildOrEmpty;
using quorin::daemon::Json;
using std::chrono::milliseconds;

constexpr unsigned kDefaultScanRateMs = 10000;

milliseconds Duration(const Json& node, const char* key, unsigned fallback) {
  return milliseconds(node.get<unsigned>(key, fallback));
}

}  // namespace

TagConfig::TagConfig(const Json& tag) {
  const bool newer = tag.count("alias") != 0;
  todo = tag.get<std::string>(newer ? "todo" : "tag_job_todo");
  alias = tag.get<std::string>(newer ? "alias" : "signal_alias");
  number_format = tag.get<std::string>(newer ? "number_format" : "number_type");
  enable = tag.get<bool>("enable");
  input_topic = tag.get<std::string>("input_topic");
  output_topic = tag.get<std::string>("output_topic");
  select_ms = tag.get("select_ms", 0);
  long_pulse = Duration(tag, "pulse_long_time_ms", 0);
  short_pulse = Duration(tag, "pulse_short_time_ms", 0);
}

JobConfig::JobConfig(const Json& job, milliseconds station_scan_rate) {
  const bool newer = job.count("job_todo") == 0;
  todo = job.get<std::string>(newer ? "todo" : "job_todo");
  period = newer ? Duration(job, "scan_rate", kDefaultScanRateMs) : station_scan_rate;
  id = job.get<std::string>("job_id");
  enable = job.get("enable", true);
  for (const auto& tag : ChildOrEmpty(job, "tags")) tags.emplace_back(tag.second);
}

MasterStationConfig::MasterStationConfig(const Json& station) {
  const bool newer = station.count("station_id") != 0;
  id = station.get<std::uint8_t>(newer ? "station_id" : "id");
  alias = station.get<std::string>(newer ? "alias" : "device_alias");
  timeout = Duration(station, newer ? "timeout" : "timeout_ms", 1000);
  multi_write = station.get(newer ? "multi_write_functions" : "modbus_multi_write", false);
  retry_count = station.get("retry_count", 3u);
  enable = station.get<bool>("enable");
  update = station.get("update", 0) != 0;

  const auto scan_rate =
      newer ? milliseconds(kDefaultScanRateMs) : Duration(station, "scan_rate_ms", kDefaultScanRateMs);
  for (const auto& [key, job] : ChildOrEmpty(station, "jobs")) {
    if (boost::iequals(job.get<std::string>(quorin::daemon::FirstKey(job, {"todo", "job_todo"})), "DEVICE_STATUS")) {
      for (const auto& tag : ChildOrEmpty(job, "tags")) status_tags.emplace_back(tag.second);
    } else {
      jobs.emplace_back(job, scan_rate);
    }
  }
}

}  // namespace ModbusCollector
