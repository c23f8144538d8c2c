#pragma once

#include "quorin/dnp3-common/device_status.hpp"
#include "quorin/dnp3-common/runner.hpp"
#include "quorin/dnp3-common/signal.hpp"
#include "quorin/dnp3/outstation.hpp"

namespace quorinDNP3 {

// One outstation as the configuration describes it.
struct SlaveConfig {
  // Throws on any fault.
  explicit SlaveConfig(const Json& node);

  bool enable = false;
  std::string name;
  std::string alias;
  dnp3::Duration time_sync_interval{};  // not positive: the master is never asked for the time
  dnp3::OutstationSettings settings;
  ServedSignals signals;
  StatusPoints status_points;

 private:
  void InitSignals(const Json& node);
};

std::unique_ptr<StationConfig> MakeOutstation(const Json& node, const LinkContext& link);

}  // namespace quorinDNP3
