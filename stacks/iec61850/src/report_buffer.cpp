#include "report_buffer.hpp"

namespace quorin::iec61850 {
namespace {

// Fixed figures, so that a buffer holds the same number of reports on every machine.
constexpr std::size_t kEntryOverhead = 24;
constexpr std::size_t kItemOverhead = 8;

std::size_t SizeOf(const ReportBuffer::Entry& entry) {
  std::size_t size = kEntryOverhead;
  for (const ReportItem& item : entry.items) size += kItemOverhead + item.encoded_value.size();
  return size;
}

}  // namespace

void ReportBuffer::Add(std::uint64_t time_ms, std::vector<ReportItem> items) {
  entries_.push_back({next_id_++, time_ms, std::move(items)});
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
