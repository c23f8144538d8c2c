#pragma once

#include "quorin/dnp3-common/device_status.hpp"
#include "quorin/dnp3-common/runner.hpp"
#include "quorin/dnp3-common/signal.hpp"
#include "quorin/dnp3/master.hpp"

namespace quorinDNP3 {

// One master as the configuration describes it.
struct MasterConfig {
  // `lan`: the link is TCP or TLS. Throws on any fault.
  MasterConfig(const Json& node, bool lan);

  bool enable = false;
  std::string name;
  std::string alias;
  dnp3::MasterSettings settings;
  Signals signals;
  StatusPoints status_points;
};

std::unique_ptr<StationConfig> MakeMaster(const Json& node, const LinkContext& link);

}  // namespace quorinDNP3
