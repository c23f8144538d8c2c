#include "quorin/io/serial_port.hpp"

#include <algorithm>
#include <thread>

#include "quorin/log/log.hpp"

namespace quorin::io {
namespace {

using Port = boost::asio::serial_port;

constexpr const char* kPrefix = "SERIAL";

// The index is the code, in SerialConfig as in Asio.
constexpr std::string_view kParityNames[] = {"NONE", "ODD", "EVEN"};

Port::parity Parity(int code) { return Port::parity(static_cast<Port::parity::type>(code)); }

template <typename Apply>
bool Change(const std::string& device, const char* name, const char* failure, const std::string& value, Apply apply) {
  try {
    apply();
  } catch (const std::exception&) {
    QLOG_ERROR(kPrefix) << device << " " << failure;
    return false;
  }
  QLOG_DEBUG(kPrefix) << device << " " << name << " set to " << value;
  return true;
}

}  // namespace

SerialPortBase::SerialPortBase(boost::asio::io_context& io, const SerialConfig& config)
    : IoHandler(io),
      config_(config),
      close_deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(config.close_delay_ms)) {}

bool SerialPortBase::Open() {
  Port& port = Socket();
  if (port.is_open()) {
    QLOG_DEBUG(kPrefix) << "Socket already open";
    return true;
  }

  const bool known_parity = config_.parity < std::size(kParityNames);
  QLOG_DEBUG(kPrefix) << "Opening " << config_.device << " " << config_.baudrate << ":" << int{config_.data_bits}
                      << (known_parity ? kParityNames[config_.parity].front() : '?') << int{config_.stop_bits};
  boost::system::error_code error;
  port.open(config_.device, error);
  if (error) {
    last_error = "Failed to open port " + config_.device + ": " + error.message();
    QLOG_ERROR(kPrefix) << last_error;
    return false;
  }

  port.set_option(Port::baud_rate(config_.baudrate));
  port.set_option(Port::character_size(config_.data_bits));
  port.set_option(Port::stop_bits(config_.stop_bits == 2 ? Port::stop_bits::two : Port::stop_bits::one));
  if (known_parity) port.set_option(Parity(config_.parity));
  if (config_.flow_control <= Port::flow_control::hardware) {
    port.set_option(Port::flow_control(static_cast<Port::flow_control::type>(config_.flow_control)));
  }
  return true;
}

void SerialPortBase::Close() {
  if (!Socket().is_open()) return;
  QLOG_DEBUG(kPrefix) << "Closing " << config_.device;
  std::this_thread::sleep_until(close_deadline_);
  IoHandler::Close();
  QLOG_DEBUG(kPrefix) << "Closed " << config_.device;
}

bool SerialPortBase::SetBaudrate(unsigned baudrate) {
  QLOG_DEBUG(kPrefix) << "Setting " << config_.device << " baudrate to " << baudrate;
  config_.baudrate = baudrate;
  return Change(config_.device, "baudrate", "baudrate set failure.", std::to_string(baudrate),
                [&] { Socket().set_option(Port::baud_rate(baudrate)); });
}

bool SerialPortBase::SetDataBits(std::uint8_t bits) {
  QLOG_DEBUG(kPrefix) << "Setting " << config_.device << " data bits to " << int{bits};
  config_.data_bits = bits;
  return Change(config_.device, "data bits", "data bit set failure.", std::to_string(bits),
                [&] { Socket().set_option(Port::character_size(bits)); });
}

bool SerialPortBase::SetParity(const std::string& parity) {
  QLOG_DEBUG(kPrefix) << "Setting " << config_.device << " parity to " << parity;
  const auto* const name = std::find(std::begin(kParityNames), std::end(kParityNames), parity);
  if (name == std::end(kParityNames)) {
    QLOG_ERROR(kPrefix) << "Invalid parity for " << config_.device << ": " << parity;
    return false;
  }
  config_.parity = static_cast<std::uint8_t>(name - std::begin(kParityNames));
  return Change(config_.device, "parity", "parity set failure.", parity,
                [&] { Socket().set_option(Parity(config_.parity)); });
}

}  // namespace quorin::io
