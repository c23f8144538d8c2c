#include "quorin/dnp3/link.hpp"

#include "quorin/dnp3/transport.hpp"

using namespace quorin;
using namespace quorin::dnp3;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView bytes(data, size);
  LinkReader reader;
  reader.Append(bytes);
  while (reader.Next()) {
  }

  // Whatever came before, frames get through once a block's worth of bytes has shown the rest to be junk.
  reader.Append(Bytes(300));
  for (const Bytes& segment : Segmenter().Split(bytes)) reader.Append(EncodeFrame({.source = 0x1234, .data = segment}));
  Reassembler reassembler(size);
  std::optional<Bytes> fragment;
  while (const auto frame = reader.Next()) {
    if (frame->source == 0x1234 && !frame->data.empty()) fragment = reassembler.Add(frame->data);
  }
  if (fragment.value_or(Bytes()) != ToBytes(bytes)) __builtin_trap();
  return 0;
}
