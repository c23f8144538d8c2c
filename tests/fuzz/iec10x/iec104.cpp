/*
 * Splits the input into APDUs, reads and prints each as a telegram, and checks that reading
 * consumes the whole APDU.
 */
#include <sstream>

#include "quorin/iec10x/iec104_stream.hpp"
#include "quorin/iec10x/iec104_telegram.hpp"

using namespace quorin;

// The first octet chooses the field sizes; the rest is a stream of APDUs.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) try {
  if (size == 0) return 0;
  iec104::ApduSplitter splitter;
  splitter.Append({data + 1, size - 1});
  while (const auto apdu = splitter.Next()) {
    iec104::Telegram telegram;
    // An octet of 14 gives sizes of 3, 2 and 2 in this order.
    telegram.cot_size = 1 + data[0] % 3;
    telegram.ioa_size = 1 + data[0] / 3 % 3;
    telegram.ca_size = 1 + data[0] / 9 % 2;
    if (telegram.ReadFrame(*apdu) != std::ssize(*apdu)) std::abort();
    std::ostringstream() << telegram;
    // Telegrams with sq set are left out of the comparison with the rebuilt frame.
    if (!telegram.sq && telegram.MakeFrame().size() != apdu->size()) std::abort();
  }
  return 0;
} catch (const DecodeError&) {
  return 0;
}
