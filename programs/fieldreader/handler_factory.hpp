#pragma once

#include <memory>

#include "core/protocol_base.hpp"

namespace quorin::fieldreader {

// The handler for the device's protocol id; null when no handler serves it. Throws when the device's options are bad.
std::shared_ptr<protocols::ProtocolBase> MakeHandler(boost::asio::io_context& io, const Device& device);

}  // namespace quorin::fieldreader
