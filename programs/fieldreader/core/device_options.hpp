#pragma once

#include <optional>

#include "core/model.hpp"
#include "quorin/io/serial_config.hpp"

// The device options that most handlers share. They throw as Driver::GetProperty does.
namespace quorin::protocols {

// TIMEOUT, which is in microseconds; when that is missing or no number TIMEOUT_MS; then the fallback, if there is one.
int ReadTimeoutMs(const fieldreader::Driver& driver, std::optional<int> fallback = std::nullopt);

enum class Option { kIgnored, kOptional, kRequired };

// Which serial options a protocol takes:
//
//   ReadSerialConfig(driver(), {.baudrate = Option::kRequired, .flow_control = Option::kIgnored})
//   ReadSerialConfig(driver(), {.defaults = {.baudrate = 4800, .parity = io::SerialConfig::kOddParity}})
struct SerialOptions {
  Option baudrate = Option::kOptional;      // BAUDRATE
  Option data_bits = Option::kOptional;     // DATABITS
  Option stop_bits = Option::kOptional;     // STOPBITS
  Option parity = Option::kOptional;        // PARITY
  Option flow_control = Option::kOptional;  // FLOWCONTROL
  Option device = Option::kRequired;        // DEVICE
  Option close_delay = Option::kOptional;   // SERIAL_CLOSE_DELAY
  io::SerialConfig defaults;                // 9600 baud, 8N1, close delay 400 ms
};

io::SerialConfig ReadSerialConfig(const fieldreader::Driver& driver, const SerialOptions& options = {});

}  // namespace quorin::protocols
