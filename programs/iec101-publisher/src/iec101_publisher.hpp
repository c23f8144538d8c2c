#pragma once

#include "quorin/daemon/daemon.hpp"

namespace quorin::iec101 {

std::unique_ptr<daemon::Service> MakePublisher(boost::asio::io_context& io, const daemon::Config& options);

}  // namespace quorin::iec101
