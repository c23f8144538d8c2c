#include "inverters/diehl_handler.hpp"

#include "inverters/diehl_codec.hpp"

namespace quorin::protocols {
namespace {

constexpr const char* kPrefix = "DIEHL";

}  // namespace

DiehlHandler::DiehlHandler(boost::asio::io_context& io, const Device& device)
    : TelegramHandler(io, device, kPrefix, ByteRange::Mask::kRefused),
      own_address_(driver().GetProperty<unsigned>("SOURCE")),
      inverter_address_(driver().GetProperty<unsigned>("DESTINATION")) {}

Bytes DiehlHandler::CreateTelegram(ByteView request) const {
  return diehl::CreateTelegram({.destination = inverter_address_, .source = own_address_, .payload = ToBytes(request)});
}

Bytes DiehlHandler::ParseResponse(ByteView reply) const {
  const diehl::DiehlTelegram telegram = diehl::ParseResponse(reply);
  if (telegram.source != inverter_address_) throw Refusal(kWrongAddress);
  // Whomever it names as the receiver, the data are this inverter's.
  if (telegram.destination != own_address_) QLOG_WARN(kPrefix) << kWrongAddress;
  return telegram.payload;
}

}  // namespace quorin::protocols
