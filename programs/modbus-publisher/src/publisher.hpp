#pragma once

#include "quorin/daemon/daemon.hpp"

namespace quorin::modbus {

std::unique_ptr<daemon::Service> MakePublisher(boost::asio::io_context& io, const daemon::Config& config);

}  // namespace quorin::modbus
