#include "quorin/io/serial_keys.hpp"

#include <algorithm>

#include "quorin/json.hpp"

namespace quorin::io {

SerialConfig ReadSerialKeys(const quorin::Json& node, const std::optional<SerialConfig>& defaults) {
  const auto read = [&]<typename T>(const char* key, const T& fallback) {
    return defaults ? node.get<T>(key, fallback) : node.get<T>(key);
  };
  // A number that does not fit must stay a wrong one, and not wrap round to one that the port accepts.
  const auto read_byte = [&](const char* key, int fallback) {
    return static_cast<std::uint8_t>(std::clamp(read(key, fallback), 0, 255));
  };

  SerialConfig config = defaults.value_or(SerialConfig());
  config.device = read("device", config.device);
  config.baudrate = read("baudrate", config.baudrate);
  config.data_bits = read_byte("databits", config.data_bits);
  config.stop_bits = read_byte("stopbits", config.stop_bits);
  config.SetParity(read("parity", config.ParityStr()));
  config.SetFlowControl(read("flowcontrol", config.FlowControlStr()));
  return config;
}

}  // namespace quorin::io
