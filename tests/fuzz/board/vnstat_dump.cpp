/*
 * Fuzzes the parsing of vnStat data; GetTotalRx may throw afterwards, but ParseData may not.
 */
#include <cstdint>
#include <exception>

#include "quorin/board/vnstat.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quorin::VnStat traffic("eth0");
  traffic.ParseData(std::string(data, data + size));
  try {
    traffic.GetTotalRx();
  } catch (const std::exception&) {
  }
  return 0;
}
