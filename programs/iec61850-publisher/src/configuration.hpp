#pragma once

#include "quorin/iec61850-common/channel.hpp"
#include "server_config.hpp"

namespace Iec61850Publisher {

// Makes the enabled servers of a configuration in either of its forms. Throws std::invalid_argument.
Iec61850::Resources ReadServers(boost::asio::io_context& io, const Iec61850::Json& root, const Options& options);

}  // namespace Iec61850Publisher
