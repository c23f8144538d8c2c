#include "line.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>

#include "quorin/dnp3-common/logging.hpp"

namespace quorinDNP3 {
namespace {

constexpr dnp3::Duration kShortestRetry = std::chrono::seconds(2);
constexpr dnp3::Duration kLongestRetry = std::chrono::seconds(20);

}  // namespace

Line::Line(boost::asio::io_context& io, const dnp3::Logger& logger)
    : io_(io), logger_(logger), channel_(*this, logger), poll_timer_(io), step_timer_(io) {}

void Line::Start() { Reopen(); }

void Line::Shutdown() {
  Close();
  channel_.Closed();
  lifetime_.Reset();
  poll_timer_.Cancel();
  step_timer_.Cancel();
  SetState("CLOSED");
  SetState("SHUTDOWN");
}

void Line::Reopen() {
  SetState("OPENING");
  Open();
}

void Line::Opened() {
  last_opening_ = Now();
  retry_delay_ = {};
  SetState("OPEN");
  channel_.Opened();
}

void Line::OpenFailed(const std::string& reason) {
  logger_.Log(dnp3::trace::kWarning, "Cannot open the channel: " + reason);
  retry_delay_ = std::clamp(2 * retry_delay_, kShortestRetry, kLongestRetry);
  After(retry_delay_, [this] { Reopen(); });
}

void Line::Disconnected(const std::string& reason) {
  logger_.Log(dnp3::trace::kWarning, "Connection lost: " + reason);
  SetState("CLOSED");
  channel_.Closed();
}

// A peer that hangs up on every connection must not make us spin.
void Line::Lost(const std::string& reason) {
  Close();
  Disconnected(reason);
  After(last_opening_ + kShortestRetry - Now(), [this] { Reopen(); });
}

void Line::After(dnp3::Duration delay, std::function<void()> step) { step_timer_.Start(delay, std::move(step)); }

dnp3::TimePoint Line::Now() const { return std::chrono::floor<dnp3::Duration>(std::chrono::steady_clock::now()); }

void Line::Wake() {
  if (std::exchange(wake_posted_, true)) return;
  boost::asio::post(io_, lifetime_.Guard([this] {
    wake_posted_ = false;
    Poll();
  }));
}

void Line::Poll() {
  const dnp3::TimePoint next = channel_.Poll();
  if (next == dnp3::kNever) return;
  // Not at once: if the loop was held up, the answer may be waiting in the same round.
  poll_timer_.StartAt(next, [this] { Wake(); });
}

void Line::SetState(const char* state) const {
  QLOG_DEBUG("TRANSPORT") << colour::kMagenta << logger_.id << " | " << colour::kBlue
                          << "Channel state: " << colour::kBoldGreen << state;
}

}  // namespace quorinDNP3
