#pragma once

#include "quorin/log/log.hpp"

namespace modbusPublisher {

inline constexpr const char* kLogPrefix = "MODBUS-PUBLISHER";
inline constexpr const char* kMinerPrefix = "DATA_MINER";

}  // namespace modbusPublisher
