/*
 * Searches the input for the answer line to AT+CSQ and parses what was found.
 */
#include "gateway/at_command_codec.hpp"
#include "quorin/bytes/bytes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorin::protocols;
  AtCommand(FindAnswerLine(quorin::AsText({data, size}), "AT+CSQ"), ":");
  return 0;
}
