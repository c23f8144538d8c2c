#pragma once

#include <iosfwd>
#include <map>

#include "data_statistics.hpp"

// The text of the archives. Nothing here touches a file or changes a buffer.
namespace cloud_uplink {

struct TagBuffer {
  const Settings::Tag* tag = nullptr;  // the first of the signals that share the buffer
  Records records;
};

// By tag name, then device name.
using TagKey = std::pair<std::string, std::string>;
using TagBuffers = std::map<TagKey, TagBuffer>;

inline TagKey KeyOf(const Settings::Tag& tag) { return {tag.tag_name, tag.device_name}; }

// The columns of one block of the periodic CSV format.
struct DeviceGroup {
  std::string device_name;
  std::vector<const Settings::Tag*> columns;
};

std::vector<DeviceGroup> GroupByDevice(const std::vector<Settings::Tag>& tags);

void WriteCsvSimple(std::ostream& out, const TagBuffers& buffers, const ContainerSettings& settings,
                    std::uint64_t duid);

std::string PeriodicHeading(const DeviceGroup& group, const ContainerSettings& settings);
std::string PeriodicRow(const DeviceGroup& group, const TagBuffers& buffers, const ContainerSettings& settings,
                        std::uint64_t time_ms);

// With or without the samples, as the format in the settings says.
void WriteJson(std::ostream& out, const TagBuffers& buffers, const ContainerSettings& settings, std::uint64_t duid,
               const std::string& host_name);

}  // namespace cloud_uplink
