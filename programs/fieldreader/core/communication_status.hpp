#pragma once

#include "core/model.hpp"

namespace boost::asio {
class io_context;
}

namespace quorin::protocols {

// Brings the device's "communication_status" tags up to date: 1 when it communicates, 2 when not. A failure is only
// logged, since the values just read must still go out.
void UpdateCommunicationStatus(boost::asio::io_context& io, const fieldreader::Device& device, bool communicating);

}  // namespace quorin::protocols
