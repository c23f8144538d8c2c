#pragma once

#include <boost/asio/steady_timer.hpp>
#include <functional>

#include "quorin/iec10x/publisher_events.hpp"
#include "quorin/lifetime.hpp"

namespace quorin::iec104 {

// Sends an interrogation answer one ASDU at a time, so that events need not wait behind all of it.
class GiScheduler {
 public:
  GiScheduler(boost::asio::io_context& io, std::function<void(iec10x::Asdu)> send, std::function<void()> on_empty);

  void Schedule(iec10x::Asdu asdu);
  void Refresh(const std::vector<iec10x::InformationObject>& events) {
    publisher::RefreshInterrogation(waiting_, events);
  }

  // Drops what is waiting. Sent before the next answer, its termination would pass for that answer's.
  void Stop();

 private:
  void Wait();
  void SendNext();

  boost::asio::steady_timer timer_;
  std::function<void(iec10x::Asdu)> send_;
  std::function<void()> on_empty_;
  std::deque<iec10x::Asdu> waiting_;
  bool running_ = false;
  Lifetime lifetime_;
};

}  // namespace quorin::iec104
