#pragma once

#include <chrono>
#include <deque>
#include <optional>

#include "quorin/bytes/bytes.hpp"

namespace quorin::iec104 {

// A station's I-frames, from when they are made until they are acknowledged. It outlives the connections: what one of
// them leaves behind, the next sends again.
class EventQueue {
 public:
  using Clock = std::chrono::steady_clock;

  struct Unit {
    Bytes frame;  // encoded, because a long backlog of decoded objects is twenty times the size
    bool answer;  // to a request, and so of no use to another connection
    std::uint16_t ns = 0;
    Clock::time_point sent;
  };

  explicit EventQueue(int cache_size);

  // The limit holds back events, which can wait in Redis. Add itself never refuses.
  int limit() const { return limit_; }
  int size() const { return static_cast<int>(sent_.size() + waiting_.size()); }
  int FreePlaces() const { return std::max(0, limit_ - size()); }

  int GetUnconfirmedTelCount() const { return static_cast<int>(sent_.size()); }
  int GetUnsentTelCount() const { return static_cast<int>(waiting_.size()); }
  std::optional<Clock::time_point> GetLastUnconfirmedTimestamp() const;

  void Add(Bytes frame, bool answer) { waiting_.push_back({std::move(frame), answer}); }

  // Counts the oldest waiting frame as sent, and returns it.
  Bytes& SendNext(std::uint16_t ns, Clock::time_point now);

  // Removes what that session sent with an N(S) from `first` up to, but not including, `end`.
  void RemoveUnconfirmedUnits(std::uint64_t session_id, std::uint16_t first, std::uint16_t end);

  // Hands the queue to a session that starts data transfer: every event waits again, and the answers are dropped.
  void ResetQueueUnitsStatus(std::uint64_t session_id);

 private:
  int limit_;
  std::uint64_t owner_ = 0;
  std::deque<Unit> sent_;
  std::deque<Unit> waiting_;
};

}  // namespace quorin::iec104
