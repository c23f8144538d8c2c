#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace clockmuxd {

inline constexpr int kNtp = 0;

struct Source {
  int number;
  const char* name;
  const char* section_type;
  bool enabled = false;
  int priority = 0;  // 1 is the highest
};

struct Config {
  // The enabled sources that can become active, best first: one for each of the priorities 1 to 4.
  std::vector<Source> PriorityList() const;

  std::array<Source, 4> sync_sources{
      {{kNtp, "NTP", "ntp"}, {1, "IEC101", "iec101"}, {2, "DNP3", "dnp3"}, {3, "IEC104", "iec104"}}};
  int sync_timeout = 0;  // seconds between checks of the active source; 0 for none
};

// Nothing if the service cannot run on this file; the debug output says why.
std::optional<Config> ReadConfig(const std::string& path);

}  // namespace clockmuxd
