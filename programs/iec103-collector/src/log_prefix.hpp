#pragma once

#include "quorin/log/log.hpp"

namespace quorin::iec103 {

inline constexpr const char* kLog = "IEC103M";

}  // namespace quorin::iec103
