#pragma once

#include "quorin/daemon/daemon.hpp"

namespace quorin::iec103 {

std::unique_ptr<daemon::Service> MakeCollector(boost::asio::io_context& io, const daemon::Config& config);

}  // namespace quorin::iec103
