#pragma once

#include "inverters/telegram_handler.hpp"

namespace quorin::protocols {

// A request is "command|sub-command|data..."; a tag is "offset|size" or "offset|size|mask".
class DeltaHandler : public TelegramHandler {
 public:
  DeltaHandler(boost::asio::io_context& io, const Device& device);

 private:
  Bytes CreateTelegram(ByteView request) const override;
  Bytes ParseResponse(ByteView reply) const override;

  const std::uint8_t address_;
};

}  // namespace quorin::protocols
