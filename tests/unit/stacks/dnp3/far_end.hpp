#pragma once

#include <gmock/gmock.h>

#include "quorin/dnp3/station.hpp"

namespace quorin::dnp3 {

using Texts = std::vector<std::string>;

inline Texts Hex(std::initializer_list<std::string_view> fragments) {
  Texts texts;
  for (const std::string_view fragment : fragments) texts.push_back(ToHex(FromHex(fragment)));
  return texts;
}

// The other end of a channel, with a clock that the test moves. Masters have address 1, outstations 10 and up.
class FarEnd : public Port {
 public:
  explicit FarEnd(bool is_master) : is_master_(is_master) {}

  void Open() {
    channel.Opened();
    Wait(0);
  }

  // Polls only when the channel has asked for it, as the programs do.
  void Wait(int milliseconds) {
    const TimePoint end = now_ + Duration(milliseconds);
    for (int rounds = 0; next_poll_ <= end; ++rounds) {
      ASSERT_LT(rounds, 1000) << "the channel spins";
      now_ = std::max(now_, next_poll_);
      next_poll_ = channel.Poll();
    }
    now_ = end;
  }

  void Frame(LinkFrame frame, std::uint16_t outstation = 10) {
    frame.from_master = is_master_;
    frame.destination = is_master_ ? outstation : 1;
    frame.source = is_master_ ? 1 : outstation;
    channel.Receive(EncodeFrame(frame));
    Wait(0);
  }

  // Sends a fragment, and returns what Take does.
  Texts Say(std::string_view fragment, std::uint16_t outstation = 10) {
    for (const Bytes& segment : Segmenter().Split(FromHex(fragment))) {
      Frame({.function = LinkFunction::UNCONFIRMED_USER_DATA, .data = segment}, outstation);
    }
    return Take();
  }

  // The fragments sent since the last call; for a frame without data, its link function.
  Texts Take(int after_milliseconds = 0) {
    Wait(after_milliseconds);
    return std::exchange(sent_, {});
  }

  Channel channel{*this, {}};
  std::uint16_t last_destination = 0;

 private:
  void Send(ByteView bytes) override {
    reader_.Append(bytes);
    const LinkFrame frame = reader_.Next().value();
    last_destination = frame.destination;
    if (frame.data.empty()) {
      sent_.push_back(ToHex(Bytes{static_cast<std::uint8_t>(frame.function)}));
    } else if (const std::optional<Bytes> fragment = reassembler_.Add(frame.data)) {
      sent_.push_back(ToHex(*fragment));
    }
  }
  TimePoint Now() const override { return now_; }
  void Wake() override { next_poll_ = now_; }

  bool is_master_;
  TimePoint now_{Duration(1)};
  TimePoint next_poll_ = kNever;
  LinkReader reader_;
  Reassembler reassembler_{kMaxFragment};
  Texts sent_;
};

}  // namespace quorin::dnp3
