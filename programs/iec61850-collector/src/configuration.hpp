#pragma once

#include "quorin/iec61850-common/channel.hpp"

namespace Iec61850Collector {

// Makes the enabled clients of a configuration in either of its forms. Throws std::invalid_argument.
Iec61850::Resources ReadClients(boost::asio::io_context& io, const Iec61850::Json& root, const std::string& tls_path);

}  // namespace Iec61850Collector
