#pragma once

#include <algorithm>

#include "quorin/dnp3/station.hpp"

namespace quorin::dnp3 {

// Plays the fuzzer's bytes to a station as well-framed segments, which it could never find behind the CRCs. A step is
// an action byte, a length and that many bytes.
class Script : public Port {
 public:
  static Logger Verbose() {
    return {"", ~0U, [](const auto&, unsigned, const auto&) {}};
  }

  void Play(ByteView bytes, bool from_master, const std::function<void(std::uint8_t)>& act) {
    channel.Opened();
    for (ByteReader in(bytes); in.remaining() >= 2;) {
      if (channel.Poll() <= now_) __builtin_trap();  // the program would spin
      const std::uint8_t action = in.U8();
      const std::size_t length = in.U8();
      ByteWriter segment;
      if ((action & 0x80) == 0) segment.U8(0xC0);
      segment.Append(in.Take(std::min({length, in.remaining(), kMaxLinkData - 1})));
      channel.Receive(EncodeFrame({LinkFunction::UNCONFIRMED_USER_DATA, from_master, 1, 1, segment.Release()}));
      if ((action & 0x40) != 0) now_ += Duration(1500);
      if ((action & 0x20) != 0) act(action & 0x1F);
      if (action == 0x1F) channel.Opened();
    }
  }

  Channel channel{*this, {}};

 private:
  void Send(ByteView) override {}
  TimePoint Now() const override { return now_; }
  void Wake() override {}

  TimePoint now_{Duration(1)};
};

}  // namespace quorin::dnp3
