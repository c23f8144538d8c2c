#pragma once

#include <optional>

#include "quorin/io/serial_config.hpp"
#include "quorin/json.hpp"

namespace quorin::io {

// Reads the keys device, baudrate, databits, stopbits, parity and flowcontrol. Without defaults all six are required.
SerialConfig ReadSerialKeys(const quorin::Json& node, const std::optional<SerialConfig>& defaults = {});

}  // namespace quorin::io
