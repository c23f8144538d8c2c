#include "quorin/dnp3/channel.hpp"

#include <algorithm>

#include "quorin/dnp3/station.hpp"

namespace quorin::dnp3 {

bool Channel::Add(Station& station) {
  const bool taken = std::any_of(stations_.begin(), stations_.end(), [&station](const Station* other) {
    return other->link_.local_address == station.link_.local_address &&
           other->link_.remote_address == station.link_.remote_address;
  });
  if (!taken) stations_.push_back(&station);
  return !taken;
}

void Channel::Opened() {
  Closed();
  open_ = true;
  reader_ = {};
  for (Station* station : stations_) {
    station->ResetLink();
    station->OnOpened();
  }
  port_.Wake();
}

void Channel::Closed() {
  if (!std::exchange(open_, false)) return;
  for (Station* station : stations_) station->OnClosed();
}

void Channel::Receive(ByteView bytes) {
  if (!open_) return;
  reader_.Append(bytes);
  while (const std::optional<LinkFrame> frame = reader_.Next()) Deliver(*frame);
  if (const std::size_t skipped = reader_.TakeSkipped()) {
    logger_.Log(trace::kWarning, "Skipped " + std::to_string(skipped) + " bytes that are no valid frame");
  }
  port_.Wake();
}

void Channel::Deliver(const LinkFrame& frame) {
  if (logger_.Wants(trace::kLinkRx)) logger_.Log(trace::kLinkRx, Describe(frame));
  constexpr std::uint16_t kFirstBroadcast = 0xFFFD;
  for (Station* station : stations_) {
    if (frame.destination == station->link_.local_address && frame.source == station->link_.remote_address &&
        frame.from_master != (station->role_ == Station::Role::kMaster) && frame.destination < kFirstBroadcast) {
      return station->OnFrame(frame);
    }
  }
  // On a shared serial line this is everyday traffic, so it is no warning.
  if (logger_.Wants(trace::kInfo)) logger_.Log(trace::kInfo, "Frame for no station of ours: " + Describe(frame));
}

void Channel::Send(const LinkFrame& frame, ByteView data) {
  sending_.clear();
  AppendFrame(sending_, frame, data);
  if (logger_.Wants(trace::kLinkTx)) logger_.Log(trace::kLinkTx, Describe(frame, data.size()));
  port_.Send(sending_);
}

TimePoint Channel::Poll() {
  if (!open_) return kNever;
  for (Station* station : stations_) {
    station->PollKeepAlive();
    station->Poll();
  }

  const auto line_is_free = [this] {
    return std::none_of(stations_.begin(), stations_.end(), [](const Station* one) { return one->HoldsLine(); });
  };
  while (line_is_free() && (StartTask(true) || StartTask(false))) {
  }

  const bool free = line_is_free();
  TimePoint next = kNever;
  for (const Station* station : stations_) {
    next = std::min({next, station->KeepAliveDeadline(), station->NextDeadline(free)});
  }
  return next;
}

// In turn, so that an outstation with much to say cannot starve its neighbours.
bool Channel::StartTask(bool commands_only) {
  for (std::size_t tried = 0; tried < stations_.size(); ++tried) {
    const std::size_t turn = (next_turn_ + tried) % stations_.size();
    if (stations_[turn]->StartTask(commands_only)) {
      if (!commands_only) next_turn_ = turn + 1;
      return true;
    }
  }
  return false;
}

}  // namespace quorin::dnp3
