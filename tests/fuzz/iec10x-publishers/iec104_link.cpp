#include <optional>

#include "link_control.hpp"

using namespace quorin;

namespace {

const iec104::LinkSettings kSettings{.w = 2, .k = 3, .t1 = 15, .t2 = 10, .t3 = 20, .message_size = 255};

// Echoes every request, as a refusal does.
struct Echo final : iec104::LinkControl::Owner {
  iec104::LinkControl::Clock::time_point Now() override { return now; }
  // A write holds whole APDUs, one behind the other.
  void Write(ByteView apdus) override {
    while (!apdus.empty()) {
      const std::optional<std::size_t> length = iec104::ApduLength(apdus);
      if (!length || *length == 0 || *length > apdus.size()) std::abort();
      apdus = apdus.subspan(*length);
    }
  }
  void OnStarted() override {}
  void OnStopped() override {}
  void OnAsdu(quorin::iec10x::Asdu asdu) override { link.Send(std::move(asdu)); }
  void OnFailed() override {}

  iec104::LinkControl::Clock::time_point now;
  iec104::EventQueue queue{0};
  iec104::LinkControl link{*this, 1, "", kSettings, queue};
};

}  // namespace

// The input is what a master sends after STARTDT, in pieces that are a second apart.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Echo echo;
  echo.link.Receive(FromHex("68 04 07 00 00 00"));
  for (ByteReader in({data, size}); !in.empty(); echo.now += std::chrono::seconds(1)) {
    echo.link.Receive(in.Take(std::min<std::size_t>(in.remaining(), 23)));
    echo.link.LinkBeat();
    if (echo.queue.GetUnconfirmedTelCount() > kSettings.k) std::abort();
  }
  return 0;
}
