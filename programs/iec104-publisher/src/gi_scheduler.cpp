#include "gi_scheduler.hpp"

#include <boost/asio/io_context.hpp>

namespace quorin::iec104 {

constexpr std::chrono::milliseconds kInterval(20);

GiScheduler::GiScheduler(boost::asio::io_context& io, std::function<void(iec10x::Asdu)> send,
                         std::function<void()> on_empty)
    : timer_(io), send_(std::move(send)), on_empty_(std::move(on_empty)) {}

void GiScheduler::Schedule(iec10x::Asdu asdu) {
  waiting_.push_back(std::move(asdu));
  if (!std::exchange(running_, true)) Wait();
}

void GiScheduler::Stop() {
  lifetime_.Reset();
  waiting_.clear();
  running_ = false;
}

void GiScheduler::Wait() {
  timer_.expires_after(kInterval);
  timer_.async_wait(lifetime_.Guard([this](const boost::system::error_code&) { SendNext(); }));
}

void GiScheduler::SendNext() {
  if (waiting_.empty()) {
    running_ = false;
    return on_empty_();
  }
  iec10x::Asdu asdu = std::move(waiting_.front());
  waiting_.pop_front();
  Wait();
  send_(std::move(asdu));
}

}  // namespace quorin::iec104
