#include "core/device_options.hpp"

namespace quorin::protocols {
namespace {

using fieldreader::Driver;

template <typename T>
T Read(const Driver& driver, const char* key, Option use, T fallback) {
  if (use == Option::kIgnored) return fallback;
  return use == Option::kRequired ? driver.GetProperty<T>(key) : driver.GetProperty<T>(key, fallback);
}

}  // namespace

int ReadTimeoutMs(const Driver& driver, std::optional<int> fallback) {
  try {
    return driver.GetProperty<int>("TIMEOUT") / 1000;
  } catch (const std::runtime_error&) {
    return Read(driver, "TIMEOUT_MS", fallback ? Option::kOptional : Option::kRequired, fallback.value_or(0));
  }
}

io::SerialConfig ReadSerialConfig(const Driver& driver, const SerialOptions& options) {
  io::SerialConfig config = options.defaults;
  config.baudrate = Read(driver, "BAUDRATE", options.baudrate, config.baudrate);
  config.data_bits = static_cast<std::uint8_t>(Read<unsigned>(driver, "DATABITS", options.data_bits, config.data_bits));
  config.stop_bits = static_cast<std::uint8_t>(Read<unsigned>(driver, "STOPBITS", options.stop_bits, config.stop_bits));
  config.SetParity(Read(driver, "PARITY", options.parity, config.ParityStr()));
  config.SetFlowControl(Read(driver, "FLOWCONTROL", options.flow_control, config.FlowControlStr()));
  config.device = Read(driver, "DEVICE", options.device, config.device);
  config.close_delay_ms = Read(driver, "SERIAL_CLOSE_DELAY", options.close_delay, config.close_delay_ms);
  return config;
}

}  // namespace quorin::protocols
