#include "inverters/vestas_handler.hpp"

#include "inverters/outcomes.hpp"
#include "inverters/values_codec.hpp"

namespace quorin::protocols {
namespace {

using vestas::kPrefix;
using vestas::Vestas;

Vestas ReadAddresses(const Driver& driver) {
  const int master = driver.PropertiesExist({"MASTER_ADDRESS"}) ? driver.GetPropertyHex("MASTER_ADDRESS") : 0;
  return {static_cast<std::uint8_t>(master), static_cast<std::uint8_t>(driver.GetPropertyHex("SLAVE_ADDRESS"))};
}

}  // namespace

VestasHandler::VestasHandler(boost::asio::io_context& io, const Device& device)
    : ProtocolBase(io, device),
      timeout_ms_(ReadTimeoutMs(driver(), 500)),
      vestas_(ReadAddresses(driver())),
      serial_config_(
          ReadSerialConfig(driver(), {.defaults = {.baudrate = 4800, .parity = io::SerialConfig::kOddParity}})) {}

bool VestasHandler::FetchData(const std::string& todo) {
  data_.clear();
  const Bytes request = vestas_.CreateRequest(field::SplitHex(todo, "|"));
  const Transport line = OpenEndpointOrSerial(serial_config_, timeout_ms_);
  if (!line) return false;
  line->Write(request);

  Bytes reply = line->Read(Vestas::kHeaderSize);
  if (reply.size() < Vestas::kHeaderSize) return false;
  const Bytes rest = line->Read(Vestas::RestSize(reply));
  reply.insert(reply.end(), rest.begin(), rest.end());
  try {
    data_ = vestas_.ParseReply(reply);
    return true;
  } catch (const DecodeError& error) {
    QLOG_DEBUG(kPrefix) << error.what();
    return false;
  }
}

TagResult VestasHandler::FetchTag(const Tag& tag) {
  return DecodeOrNt(kPrefix, tag, [&] { return ValueAt(data_, std::stoi(tag.todo), tag.number_format); });
}

}  // namespace quorin::protocols
