#include "quorin/mbus/records.hpp"

// The input as a frame, and as the data of both kinds of answer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorin;
  using namespace quorin::mbus;
  for (const std::uint8_t format : {kErrorReport, kVariableData, kFixedData}) {
    try {
      Frame frame{Frame::Type::kLong, 8, 1, format, {data, data + size}};
      if (format == kErrorReport) Parse({data, size}, frame);
      Decode(frame);
      SecondaryAddressOf(frame);
    } catch (const DecodeError&) {
    }
  }
  return 0;
}
