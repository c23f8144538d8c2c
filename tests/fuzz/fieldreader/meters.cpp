#include "meters/elgama/blocks_codec.hpp"
#include "meters/iec62056_21_codec.hpp"

// The input as an IEC 62056-21 block, as an Elgama frame, and as an Elgama model, code and block.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorin;
  std::map<std::string, std::string> values;
  iec62056_21_ns::bcc(AsText({data, size}));
  iec62056_21_ns::parseObis(AsText({data, size}), values);
  try {
    ByteReader in({data, size});
    const int model = in.U8() % 5;
    const std::uint32_t code = in.U16Le();
    if (const auto decoder = elgama::FindDecoder(model, code)) decoder({in.Rest(), {1, 1, 1, 1, 1, 1}, {}, code});
    elgama::DecodeAnswer({data, size}, 0);
  } catch (const DecodeError&) {
  }
  return 0;
}
