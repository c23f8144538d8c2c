#pragma once

#include "archive_formats.hpp"
#include "container.hpp"

namespace cloud_uplink {

// The records of one export device between two archive runs.
class TagContainer : public Container {
 public:
  TagContainer(const Settings& settings, int tag_buffer_size, std::uint64_t duid);

  // Into a full buffer, the record replaces the oldest.
  void Push(const TagKey& key, RedisRecord record);
  bool IsFull(const TagKey& key) const { return buffers_.at(key).records.size() >= capacity_; }

  // Whether this buffer, or all together, call for a run before its time.
  bool CheckForBufferOverflow(const TagKey& key) const;
  std::size_t LogCount() const { return count_; }

  // One archive run. A failure is logged, and the records that it concerns stay buffered.
  void Archive();

 private:
  std::string WriteArchive();

  const Settings& settings_;
  int tag_buffer_size_;
  std::uint64_t duid_;
  std::uint64_t capacity_;
  TagBuffers buffers_;
  std::size_t count_ = 0;
};

}  // namespace cloud_uplink
