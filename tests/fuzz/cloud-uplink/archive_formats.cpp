/*
 * Fuzzes the parsing of archive records and the writers behind it. Lines that do not parse are
 * skipped, and the others fill the buffer of a single tag, which is then written as CSV and as
 * JSON.
 */
#include <sstream>

#include "archive_formats.hpp"
#include "quorin/bytes/bytes.hpp"

// Each line of the input is a message on a signal's channel.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace cloud_uplink;
  const Settings::Tag tag;
  // The buffers point to the tag, so it has to outlive them.
  TagBuffers buffers = {{KeyOf(tag), {&tag}}};
  std::istringstream lines{std::string(quorin::AsText({data, size}))};
  for (std::string line; std::getline(lines, line);) {
    if (const auto record = RedisRecord::TryParse(line)) buffers.begin()->second.records.push_back(*record);
  }

  ContainerSettings settings;
  settings.format = DataStructureType::kJsonSamples;
  settings.timestamp_type = TimestampType::kIso8601;
  std::ostringstream out;
  WriteCsvSimple(out, buffers, settings, 1);
  WriteJson(out, buffers, settings, 1, "");
  return 0;
}
