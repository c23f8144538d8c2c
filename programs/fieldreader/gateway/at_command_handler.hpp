#pragma once

#include "core/protocol_base.hpp"
#include "gateway/at_command_codec.hpp"

namespace quorin::protocols {

// Queries a modem. A job is the command; a tag is "NUM", or "CSV|n" for the n-th field of the answer, from 0.
class AtCommandHandler : public ProtocolBase {
 public:
  AtCommandHandler(boost::asio::io_context& io, const Device& device);

  bool FetchData(const std::string& todo) override;
  TagResult FetchTag(const Tag& tag) override;
  std::string GetResultStr() override { return result_text_; }

 private:
  double ReadValue(const std::string& todo) const;

  int timeout_ms_;
  io::SerialConfig serial_config_;
  std::string result_text_;
  AtCommand command_{"", "="};
};

}  // namespace quorin::protocols
