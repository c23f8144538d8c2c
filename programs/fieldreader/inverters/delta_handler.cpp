#include "inverters/delta_handler.hpp"

#include "inverters/delta_codec.hpp"

namespace quorin::protocols {

DeltaHandler::DeltaHandler(boost::asio::io_context& io, const Device& device)
    : TelegramHandler(io, device, "DELTA", ByteRange::Mask::kAllowed),
      address_(static_cast<std::uint8_t>(driver().GetProperty<int>("ID"))) {}

Bytes DeltaHandler::CreateTelegram(ByteView request) const { return delta::CreateTelegram(address_, request); }

Bytes DeltaHandler::ParseResponse(ByteView reply) const {
  const delta::Response response = delta::ParseResponse(reply);
  if (response.nak) throw Refusal("Slave NAK response. ");
  if (response.address != address_) throw Refusal(kWrongAddress);
  return response.data;
}

}  // namespace quorin::protocols
