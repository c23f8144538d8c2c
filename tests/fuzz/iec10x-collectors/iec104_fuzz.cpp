/*
 * Feeds the input to an IEC 104 client session with a link beat after each piece. Each write must
 * be exactly one APDU, and received objects are turned into Redis records.
 */
#include "client_session.hpp"

using namespace quorin;

namespace {

struct Owner : iec104::ClientSession::Owner {
  void Write(ByteView apdu) override {
    if (iec104::ApduLength(apdu) != apdu.size()) std::abort();
  }
  bool HandleObjects(const iec104::Telegram& telegram) override {
    for (const auto& object : telegram.objects) object.toRedisRecord();
    return true;
  }
  void ReportCommunication(bool) override {}
};

}  // namespace

// The stream arrives in pieces, a beat apart.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  iec104::StationConfig config;
  config.rwt = config.t1 = config.t2 = config.t3 = 2;
  Owner owner;
  iec104::ClientSession session(config, owner);
  for (ByteReader in({data, size}); !in.empty();) {
    try {
      // Fifty bytes arrive as 23, 23 and 4, so an APDU may be cut anywhere.
      session.Receive(in.Take(std::min<std::size_t>(in.remaining(), 23)));
    } catch (const iec104::FramingError&) {
      // The session is used again after a framing error, with its link reset.
      session.ResetLink();
    }
    if (!session.LinkBeat()) std::abort();  // no I-frame was sent that could stay unconfirmed
  }
  return 0;
}
