#include <sstream>

#include "quorin/iec10x/iec103_frame.hpp"

using namespace quorin;

namespace {

void Read(ByteView octets) {
  iec103::Frame frame;
  if (frame.Read(octets) > std::ssize(octets)) std::abort();
  std::ostringstream() << frame;
}

}  // namespace

// The input is tried as a frame, and as the body of one with a good check sum.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Read({data, size});
  if (size <= 255) Read(quorin::iec10x::ft12::VariableFrame({data, size}));
  return 0;
}
