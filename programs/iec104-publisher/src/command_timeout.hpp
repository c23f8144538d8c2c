#pragma once

#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <list>

#include "quorin/iec10x/publisher_station.hpp"
#include "quorin/lifetime.hpp"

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
  struct Pending {
    explicit Pending(boost::asio::io_context& io) : timer(io) {}
    boost::asio::steady_timer timer;
    Lifetime lifetime;
  };

  boost::asio::io_context& io_;
  std::chrono::milliseconds timeout_;
  Sender send_;
  std::map<publisher::Address, std::list<Pending>> pending_;  // oldest first
};

}  // namespace quorin::iec104
