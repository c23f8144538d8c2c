#pragma once

#include <chrono>

#include "quorin/dnp3/link.hpp"
#include "quorin/dnp3/logger.hpp"

namespace quorin::dnp3 {

using Duration = std::chrono::milliseconds;
using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;
inline constexpr TimePoint kNever = TimePoint::max();

class Station;

// What a channel needs from the program. None of these may call back into the channel.
class Port {
 public:
  virtual ~Port() = default;

  virtual void Send(ByteView bytes) = 0;
  virtual TimePoint Now() const = 0;

  // Asks for a call of Channel::Poll soon.
  virtual void Wake() = 0;
};

// The stations that share one line. It has no socket and no timer: the program tells it what happens on the line, and
// calls Poll when woken and at the time that the last Poll returned.
class Channel {
 public:
  Channel(Port& port, Logger logger) : port_(port), logger_(std::move(logger)) {}

  // False when another station has the same pair of addresses. Stations are added before the line first opens, and
  // stay for as long as the channel is used.
  [[nodiscard]] bool Add(Station& station);

  void Opened();
  void Closed();
  void Receive(ByteView bytes);
  TimePoint Poll();

  bool is_open() const { return open_; }

 private:
  friend class Station;

  // The frame with these data; what frame.data holds is not sent.
  void Send(const LinkFrame& frame, ByteView data);
  void Deliver(const LinkFrame& frame);
  bool StartTask(bool commands_only);

  Port& port_;
  Logger logger_;
  LinkReader reader_;
  Bytes sending_;  // the frame on its way to the port, kept for its room
  std::vector<Station*> stations_;
  std::size_t next_turn_ = 0;
  bool open_ = false;
};

}  // namespace quorin::dnp3
