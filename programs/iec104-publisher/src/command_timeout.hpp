#pragma once

#include <functional>
#include <list>

#include "quorin/iec10x/publisher_station.hpp"
#include "quorin/timer.hpp"

namespace quorin::iec104 {

// Confirms a command negatively when nobody else has confirmed it in time.
class CommandTimeout {
 public:
  using Sender = std::function<void(iec10x::Asdu)>;

  // With a time-out of 0 it does nothing.
  CommandTimeout(boost::asio::io_context& io, int timeout_ms, Sender send)
      : io_(io), timeout_(timeout_ms), send_(std::move(send)) {}

  void ScheduleTimeout(const publisher::Address& address, iec10x::Asdu command);

  // Forgets the oldest command of the address, if one is waiting.
  void AbortTimeout(const publisher::Address& address);

 private:
  boost::asio::io_context& io_;
  std::chrono::milliseconds timeout_;
  Sender send_;
  std::map<publisher::Address, std::list<Timer>> pending_;  // oldest first
};

}  // namespace quorin::iec104
