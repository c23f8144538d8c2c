#pragma once

#include "inverters/telegram_handler.hpp"

namespace quorin::protocols {

// A request is the payload of a telegram; a tag is "offset|size".
class DiehlHandler : public TelegramHandler {
 public:
  DiehlHandler(boost::asio::io_context& io, const Device& device);

 private:
  Bytes CreateTelegram(ByteView request) const override;
  Bytes ParseResponse(ByteView reply) const override;

  const std::uint32_t own_address_;
  const std::uint32_t inverter_address_;
};

}  // namespace quorin::protocols
