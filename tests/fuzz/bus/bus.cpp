/*
 * Fuzzes the decoding of bus requests and outcomes, where only DecodeError is expected. A decoded
 * request must keep its arguments when it is encoded and decoded again.
 */
#include "quorin/bus/protocol.hpp"

using namespace quorin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFF) return 0;
  try {
    const bus::Request request = bus::DecodeRequest({data, size});
    const Bytes packet = bus::Encode(request);
    // Encode puts a packet header in front, which DecodeRequest does not take.
    if (bus::DecodeRequest(ByteView(packet).subspan(bus::kPacketHeader)).arguments != request.arguments) std::abort();
  } catch (const DecodeError&) {
  }
  try {
    bus::DecodeOutcome({data, size});
  } catch (const DecodeError&) {
  }
  return 0;
}
