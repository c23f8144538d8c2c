#pragma once

#include "core/protocol_base.hpp"
#include "inverters/vbus_codec.hpp"

namespace quorin::protocols {

// Only listens. A job is the command, in hexadecimal, of the message to wait for; a tag is "offset|size" or
// "offset|size|mask" in decimal.
class VbusHandler : public ProtocolBase {
 public:
  VbusHandler(boost::asio::io_context& io, const Device& device);

  bool FetchData(const std::string& todo) override;
  TagResult FetchTag(const Tag& tag) override;
  std::string GetResultStr() override { return message_ ? field::JoinHex(message_->payload, "|") : "NA"; }

 private:
  std::optional<vbus::VbusMessageV1> Listen(std::uint16_t command);

  const int source_;
  const int destination_;
  const int timeout_ms_;
  const io::SerialConfig serial_config_;
  std::optional<vbus::VbusMessageV1> message_;
};

}  // namespace quorin::protocols
