#include "inverters/comlynx_handler.hpp"

#include "inverters/comlynx.hpp"
#include "inverters/outcomes.hpp"

namespace quorin::protocols {
namespace {

using Address = comlynx::Frame::Address;

constexpr Address kOwnAddress{.node = 1};

Address ReadAddress(const Driver& driver) {
  Address address;
  address.node = driver.GetProperty<int>("ADDRESS") & 0xFF;
  address.subnet = driver.GetProperty<int>("SUBNET") & 0x0F;
  address.network = driver.GetProperty<int>("NETWORK") & 0x0F;
  return address;
}

}  // namespace

ComlynxHandler::ComlynxHandler(boost::asio::io_context& io, const Device& device)
    : ProtocolBase(io, device),
      address_(ReadAddress(driver())),
      serial_config_(ReadSerialConfig(driver(), {.data_bits = Option::kIgnored,
                                                 .stop_bits = Option::kIgnored,
                                                 .parity = Option::kIgnored,
                                                 .flow_control = Option::kIgnored,
                                                 .device = Option::kOptional,
                                                 .defaults = {.baudrate = 19200}})),
      timeout_ms_(ReadTimeoutMs(driver())) {}

bool ComlynxHandler::FetchData(const std::string& todo) {
  const Transport line = OpenEndpointOrSerial(serial_config_, timeout_ms_);
  return line && !FailureOf(comlynx::kPrefix, [&] {
           const Bytes numbers = field::SplitHex(todo, "|");
           if (numbers.size() < 3)
             throw std::runtime_error("A job needs a module, a parameter and a sub-parameter: " + todo);
           value_ = comlynx::Driver(*line, kOwnAddress).RequestNumerical(address_, numbers[0], numbers[1], numbers[2]);
         });
}

TagResult ComlynxHandler::FetchTag(const Tag& tag) { return ValueOrNt(tag, value_); }

}  // namespace quorin::protocols
