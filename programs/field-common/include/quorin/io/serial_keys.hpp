#pragma once

#include <boost/property_tree/ptree_fwd.hpp>
#include <optional>

#include "quorin/io/serial_config.hpp"

namespace quorin::io {

// Reads the keys device, baudrate, databits, stopbits, parity and flowcontrol. Without defaults all six are required.
SerialConfig ReadSerialKeys(const boost::property_tree::ptree& node, const std::optional<SerialConfig>& defaults = {});

}  // namespace quorin::io
