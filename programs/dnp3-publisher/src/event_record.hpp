#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace quorinDNP3 {

// What an outstation takes from a record: its value, its time, and the flags that become the point's.
struct EventRecord {
  double value = std::numeric_limits<double>::quiet_NaN();  // NaN: no value
  std::uint64_t timestamp = 0;
  bool not_topical = false;  // nt
  bool substituted = false;  // sb
  bool overflow = false;     // ov

  bool operator==(const EventRecord&) const = default;
};

// Nothing when the text is no record. It reads a record as the gateway's record parser does; the usual plain ones
// are read where they lie, and the rest are handed to that parser.
std::optional<EventRecord> ReadEventRecord(std::string_view text);

}  // namespace quorinDNP3
