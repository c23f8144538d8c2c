#pragma once

#include "quorin/log/colours.hpp"

namespace Modbus {

namespace colour = quorin::log::colour;

}  // namespace Modbus
