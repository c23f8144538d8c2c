#include "quorin/iec10x/collector_config.hpp"

#include "quorin/daemon/json.hpp"

namespace quorin::iec10x {

using daemon::Json;

AsduSettings AsduSettings::Read(const Json& station) {
  return {station.get<int>("asdu_address"), station.get<int>("asdu_size"), station.get<int>("cot_size"),
          station.get<int>("ioa_size")};
}

void AsduSettings::Check() const {
  CheckRange("asdu_size", asdu_size, 1, 2);
  CheckRange("cot_size", cot_size, 1, 3);
  CheckRange("ioa_size", ioa_size, 1, 3);
  CheckRange("asdu_address", asdu_address, 0, (1 << (8 * asdu_size)) - 1);
}

}  // namespace quorin::iec10x
