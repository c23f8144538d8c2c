/*
 * Fuzzes the strict UCI parser with arbitrary text; an exception from load counts as a failure.
 */
#include <cstdint>
#include <sstream>

#include "quorin/uci.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream text(std::string(data, data + size));
  quorin::Uci(quorin::Uci::Syntax::kStrict).load(text);
  return 0;
}
