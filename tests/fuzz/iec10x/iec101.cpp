#include <sstream>

#include "quorin/iec10x/iec101_telegram.hpp"

using namespace quorin;

namespace {

void Read(std::uint8_t sizes, ByteView frame) try {
  iec101::Telegram telegram;
  telegram.link_address_size = 1 + (sizes & 1);
  telegram.cot_size = 1 + (sizes >> 1 & 1);
  telegram.ca_size = 1 + (sizes >> 2 & 1);
  telegram.ioa_size = 1 + (sizes >> 3) % 3;
  quorin::iec10x::ft12::FrameLength(frame, telegram.link_address_size);
  telegram.ReadFrame(frame);
  std::ostringstream() << telegram;
  if (frame[0] == quorin::iec10x::ft12::kStartVariable && !telegram.sq &&
      telegram.MakeVariableFrame().size() != frame.size()) {
    std::abort();
  }
} catch (const DecodeError&) {
} catch (const std::bad_alloc&) {  // an unsupported type
}

}  // namespace

// The first octet chooses the field sizes. The rest is tried as a frame, and as the body of one with a good check sum.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView rest(data + 1, size - 1);
  Read(data[0], rest);
  if (rest.size() <= 255) Read(data[0], quorin::iec10x::ft12::VariableFrame(rest));
  return 0;
}
