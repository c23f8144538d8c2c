#pragma once

#include "archive_formats.hpp"

namespace cloud_uplink {

struct ArchiveJob {
  TagBuffers& buffers;
  const Settings& settings;
  std::string path;
  std::uint64_t duid;
};

// Each writes the archive whole or not at all, and only then empties the buffers that are in it. A failure throws.
void CSVSimpleArchiver(const ArchiveJob& job);
void JSONArchiver(const ArchiveJob& job);

// Adds a row to each device's file of the day, and copies those files into the archive. A device whose file cannot
// be written is logged and keeps its records for the next row; the others' records are in their rows whether or not
// the archive can be written.
void CSVPeriodicArchiver(const ArchiveJob& job);

}  // namespace cloud_uplink
