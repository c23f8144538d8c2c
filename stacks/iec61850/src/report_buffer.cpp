#include "report_buffer.hpp"

#include "quorin/bytes/writer.hpp"

namespace quorin::iec61850 {
namespace {

// A fixed figure, so that a buffer holds the same number of reports on every machine.
constexpr std::size_t kEntryOverhead = 24;

std::size_t SizeOf(const ReportBuffer::Entry& entry) { return kEntryOverhead + entry.packed_items.size(); }

}  // namespace

std::vector<ReportItem> ReportBuffer::Entry::Items() const {
  std::vector<ReportItem> items;
  for (ByteReader in(packed_items); !in.empty();) items.push_back({in.U32Be(), in.U8(), ToBytes(in.Take(in.U32Be()))});
  return items;
}

void ReportBuffer::Add(std::uint64_t time_ms, const std::vector<ReportItem>& items) {
  ByteWriter packed;
  for (const ReportItem& item : items) {
    const auto size = static_cast<std::uint32_t>(item.encoded_value.size());
    packed.U32Be(item.index).U8(item.reason).U32Be(size).Append(item.encoded_value);
  }
  entries_.push_back({next_id_++, time_ms, packed.bytes()});
  size_ += SizeOf(entries_.back());
  // The newest stays whatever its size, or a large data set could never be interrogated.
  while (size_ > capacity_ && entries_.size() > 1) DropOldest();
}

void ReportBuffer::Clear() {
  entries_.clear();
  size_ = sent_ = 0;
  overflow_ = false;
}

void ReportBuffer::DropSent() {
  while (sent_ > 0) DropOldest();
}

bool ReportBuffer::ResumeAfter(std::uint64_t id) {
  if (id == 0) {
    sent_ = 0;
    return true;
  }
  if (entries_.empty() || id < entries_.front().id || id > entries_.back().id) return false;
  sent_ = static_cast<std::size_t>(id - entries_.front().id) + 1;
  overflow_ = false;
  return true;
}

void ReportBuffer::DropOldest() {
  size_ -= SizeOf(entries_.front());
  entries_.pop_front();
  if (sent_ > 0) {
    --sent_;
  } else {
    overflow_ = true;
  }
}

}  // namespace quorin::iec61850
