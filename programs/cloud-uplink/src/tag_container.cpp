#include "tag_container.hpp"

#include <chrono>
#include <utility>

#include "archivers.hpp"
#include "quorin/log/log.hpp"

namespace cloud_uplink {

TagContainer::TagContainer(const Settings& settings, int tag_buffer_size, std::uint64_t duid)
    : Container(settings),
      settings_(settings),
      tag_buffer_size_(tag_buffer_size),
      duid_(duid),
      capacity_(static_cast<std::uint64_t>(settings.records_buffer_size) * 12 / 10) {
  for (const Settings::Tag& tag : settings.tags) buffers_.try_emplace(KeyOf(tag), TagBuffer{&tag});
}

void TagContainer::Push(const TagKey& key, RedisRecord record) {
  Records& records = buffers_.at(key).records;
  if (IsFull(key)) {
    QLOG_WARN(kPrefix) << "Buffer full (" << key.first << "), dropping its oldest record; device "
                       << settings_.device_alias;
    records.pop_front();
  } else {
    ++count_;
  }
  records.push_back(std::move(record));
}

bool TagContainer::CheckForBufferOverflow(const TagKey& key) const {
  if (const std::size_t size = buffers_.at(key).records.size();
      std::cmp_greater_equal(size, settings_.records_buffer_size)) {
    QLOG_WARN(kPrefix) << "Single buffer overflow (" << key.first << "): " << size << "; device "
                       << settings_.device_alias;
    return true;
  }
  if (std::cmp_greater_equal(count_, tag_buffer_size_)) {
    QLOG_WARN(kPrefix) << "Tag archive overflow: " << count_ << " tag values; device " << settings_.device_alias;
    return true;
  }
  return false;
}

void TagContainer::Archive() {
  RetryStuck();
  if (count_ == 0 && settings_.container.format != DataStructureType::kCsvPeriodic) {
    QLOG_DEBUG(kPrefix) << "No tags to archive for " << settings_.device_alias;
    return;
  }

  QLOG_INFO(kPrefix) << "Archiving " << count_ << " tags for " << settings_.device_alias;
  try {
    HandOver(WriteArchive());
  } catch (const std::exception& error) {
    QLOG_ERROR(kPrefix) << error.what();
  }
  count_ = 0;
  for (const auto& entry : buffers_) count_ += entry.second.records.size();
}

std::string TagContainer::WriteArchive() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const std::string time = std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
  const DataStructureType format = settings_.container.format;
  const bool json = format == DataStructureType::kJsonSimple || format == DataStructureType::kJsonSamples;
  const std::string name = archive_prefix + time + "-" + std::to_string(duid_) + (json ? ".json" : ".csv");

  const ArchiveJob job{buffers_, settings_, settings_.runtime_folder + "/" + name, duid_};
  if (json) {
    JSONArchiver(job);
  } else if (format == DataStructureType::kCsvPeriodic) {
    CSVPeriodicArchiver(job);
  } else {
    CSVSimpleArchiver(job);
  }
  return job.path;
}

}  // namespace cloud_uplink
