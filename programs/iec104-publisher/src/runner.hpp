#pragma once

#include "quorin/daemon/daemon.hpp"

namespace quorin::iec104 {

std::unique_ptr<daemon::Service> MakeRunner(boost::asio::io_context& io, const daemon::Config& options);

}  // namespace quorin::iec104
