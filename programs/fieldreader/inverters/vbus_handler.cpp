#include "inverters/vbus_handler.hpp"

#include <algorithm>

#include "inverters/outcomes.hpp"

namespace quorin::protocols {
namespace {

using vbus::kPrefix;
using vbus::VbusMessageV1;

constexpr std::size_t kLongestBurst = 512;

}  // namespace

VbusHandler::VbusHandler(boost::asio::io_context& io, const Device& device)
    : ProtocolBase(io, device),
      source_(driver().GetPropertyHex("MASTER_ADDRESS")),
      destination_(driver().GetPropertyHex("SLAVE_ADDRESS")),
      timeout_ms_(ReadTimeoutMs(driver())),
      serial_config_(ReadSerialConfig(driver())) {}

bool VbusHandler::FetchData(const std::string& todo) {
  message_.reset();
  FailureOf(kPrefix, [&] { message_ = Listen(static_cast<std::uint16_t>(std::stoi(todo, nullptr, 16))); });
  return message_.has_value();
}

std::optional<VbusMessageV1> VbusHandler::Listen(std::uint16_t command) {
  const Transport line = OpenSerial(serial_config_, timeout_ms_);
  if (!line) return std::nullopt;
  QLOG_DEBUG(kPrefix) << "Waiting for sync byte";
  const Bytes burst = line->Read(kLongestBurst);
  if (burst.empty()) return std::nullopt;

  auto message = VbusMessageV1::ParseAll({std::find(burst.begin(), burst.end(), vbus::kSync), burst.end()});
  if (!message) {
    QLOG_DEBUG(kPrefix) << "Failed to parse data";
    return std::nullopt;
  }
  QLOG_DEBUG(kPrefix) << "Source address: " << std::hex << message->source_address;
  QLOG_DEBUG(kPrefix) << "Destination address: " << std::hex << message->destination_address;
  QLOG_DEBUG(kPrefix) << "Command: " << std::hex << message->command;
  if (message->command != command || message->source_address != source_ ||
      message->destination_address != destination_) {
    QLOG_DEBUG(kPrefix) << "Device address or command mismatch";
    return std::nullopt;
  }
  return message;
}

TagResult VbusHandler::FetchTag(const Tag& tag) {
  return DecodeOrNt(kPrefix, tag,
                    [&] { return message_->GetValue(ByteRange::Parse(tag.todo, 10, ByteRange::Mask::kAllowed)); });
}

}  // namespace quorin::protocols
