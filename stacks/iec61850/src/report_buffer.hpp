#pragma once

#include <deque>
#include <utility>

#include "quorin/iec61850/report.hpp"

namespace quorin::iec61850 {

// The reports of one control block, oldest first, and how far they have been sent. When it is full the oldest go.
class ReportBuffer {
 public:
  struct Entry {
    std::vector<ReportItem> Items() const;

    std::uint64_t id = 0;
    std::uint64_t time_ms = 0;
    Bytes packed_items;  // one allocation, as a buffer may hold many thousands of entries
  };

  // Identifiers count up from `first_id`, which is not 0.
  ReportBuffer(std::size_t capacity, std::uint64_t first_id) : capacity_(capacity), next_id_(first_id) {}

  void Add(std::uint64_t time_ms, const std::vector<ReportItem>& items);
  void Clear();

  const Entry* Newest() const { return entries_.empty() ? nullptr : &entries_.back(); }

  // The oldest entry not yet sent, which then counts as sent; or null.
  const Entry* TakeUnsent() { return sent_ < entries_.size() ? &entries_[sent_++] : nullptr; }
  void DropSent();
  // Makes everything after that entry unsent; with 0, everything. False when there is no such entry.
  bool ResumeAfter(std::uint64_t id);
  // Whether an unsent entry has been dropped since the last call.
  bool TakeOverflow() { return std::exchange(overflow_, false); }

 private:
  void DropOldest();

  std::size_t capacity_;
  std::uint64_t next_id_;
  std::deque<Entry> entries_;
  std::size_t size_ = 0;
  std::size_t sent_ = 0;
  bool overflow_ = false;
};

}  // namespace quorin::iec61850
