#pragma once

#include <memory>

#include "quorin/daemon/daemon.hpp"

namespace quorin::fieldreader {

// The program: it loads the device model, makes a handler for each device and a scheduler for each port.
std::unique_ptr<daemon::Service> MakeFieldReader(boost::asio::io_context& io, const daemon::Config& config);

}  // namespace quorin::fieldreader
