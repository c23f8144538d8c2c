#include "archive_formats.hpp"

#include <algorithm>
#include <boost/property_tree/json_parser.hpp>
#include <cmath>

namespace cloud_uplink {
namespace {

using boost::property_tree::ptree;
using namespace DataStatistics;

// Nothing is quoted, and the last field has its separator too.
std::string CsvLine(const std::vector<std::string>& fields, const ContainerSettings& settings) {
  std::string line;
  for (const std::string& field : fields) line += field + CSVFieldSeparatorToSymbol(settings.field_separator);
  return line + "\n";
}

ptree& Append(ptree& array) { return array.push_back({"", {}})->second; }

void PutStatistics(ptree& signal, const Records& records, TimestampType type) {
  const auto put = [&](const std::string& name, const RedisRecord& record) {
    signal.put(name + ".value", FormatValue(record.value));
    signal.put(name + ".timestamp", TimestampStringFromRedisRecordTime(type, record.timestamp));
  };
  put("max", GetMaxValue(records));
  put("min", GetMinValue(records));
  put("first", GetFirstValue(records));
  put("last", GetLastValue(records));
  signal.put("avg", FormatValue(GetDataAverage(records)));
}

void PutSamples(ptree& signal, const Records& records, TimestampType type) {
  ptree& samples = signal.put_child("samples", {});
  for (const RedisRecord& record : records) {
    if (!std::isfinite(record.value)) continue;
    ptree& sample = Append(samples);
    sample.put("value", FormatValue(record.value));
    sample.put("quality", IsValid(record));
    sample.put("timestamp", TimestampStringFromRedisRecordTime(type, record.timestamp));
  }
}

}  // namespace

std::vector<DeviceGroup> GroupByDevice(const std::vector<Settings::Tag>& tags) {
  std::vector<DeviceGroup> groups;
  for (const Settings::Tag& tag : tags) {
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const DeviceGroup& known) { return known.device_name == tag.device_name; });
    if (group == groups.end()) group = groups.insert(group, {tag.device_name});
    group->columns.push_back(&tag);
  }
  return groups;
}

void WriteCsvSimple(std::ostream& out, const TagBuffers& buffers, const ContainerSettings& settings,
                    std::uint64_t duid) {
  out << "### DUID:" << duid << "\n";
  out << "# " << CsvLine({"device name", "tag_name", "value", "quality", "timestamp", "attribute"}, settings);
  for (const auto& [key, buffer] : buffers) {
    for (const RedisRecord& record : buffer.records) {
      if (!std::isfinite(record.value)) continue;
      out << CsvLine(
          {buffer.tag->device_name, buffer.tag->tag_name, FormatValue(record.value, settings.decimal_separator),
           IsValid(record) ? "1" : "0", TimestampStringFromRedisRecordTime(settings.timestamp_type, record.timestamp),
           buffer.tag->attribute},
          settings);
    }
  }
}

std::string PeriodicHeading(const DeviceGroup& group, const ContainerSettings& settings) {
  std::vector<std::string> names;
  names.reserve(group.columns.size());
  for (const Settings::Tag* tag : group.columns) names.push_back(tag->tag_name);
  return "##DEVICE:" + group.device_name + "\n#" + CsvLine(names, settings);
}

std::string PeriodicRow(const DeviceGroup& group, const TagBuffers& buffers, const ContainerSettings& settings,
                        std::uint64_t time_ms) {
  std::vector<std::string> cells = {TimestampStringFromRedisRecordTime(settings.timestamp_type, time_ms)};
  for (const Settings::Tag* tag : group.columns) {
    const double value = GetLastValue(buffers.at(KeyOf(*tag)).records).value;
    cells.push_back(std::isnan(value) ? "" : FormatValue(value, settings.decimal_separator));
  }
  return CsvLine(cells, settings);
}

void WriteJson(std::ostream& out, const TagBuffers& buffers, const ContainerSettings& settings, std::uint64_t duid,
               const std::string& host_name) {
  const bool with_samples = settings.format == DataStructureType::kJsonSamples;
  ptree root;
  root.put("metadata.duid", duid);
  root.put("metadata.name", host_name);
  root.put("metadata.loggingPeriod", settings.logging_period_sec);
  root.put("metadata.format", with_samples ? "json-samples" : "json");

  ptree& data = root.put_child("data", {});
  for (const auto& [key, buffer] : buffers) {
    const bool has_statistics = GetValidElementCount(buffer.records) > 0;
    if (with_samples ? buffer.records.empty() : !has_statistics) continue;
    ptree& signal = Append(data);
    signal.put("device_name", buffer.tag->device_name);
    signal.put("tag_name", buffer.tag->tag_name);
    signal.put("attribute", buffer.tag->attribute);
    if (with_samples) signal.put("samplesCount", buffer.records.size());
    if (has_statistics) PutStatistics(signal, buffer.records, settings.timestamp_type);
    if (with_samples) PutSamples(signal, buffer.records, settings.timestamp_type);
  }
  boost::property_tree::write_json(out, root);
}

}  // namespace cloud_uplink
