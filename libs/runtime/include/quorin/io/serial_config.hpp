#pragma once

#include <cstdint>
#include <string>

namespace quorin::io {

// The settings of one serial line.
struct SerialConfig {
  // The codes are those of Asio's serial port options.
  enum Parity : std::uint8_t { kNoParity, kOddParity, kEvenParity };
  enum FlowControl : std::uint8_t { kNoFlowControl, kSoftwareFlowControl, kHardwareFlowControl };

  // Both take their words in any case and throw std::runtime_error for any other.
  void SetParity(std::string text);       // none, odd, even or their first letter
  void SetFlowControl(std::string text);  // no, none, sw, software, hw, hardware

  std::string ParityStr() const;
  std::string FlowControlStr() const;

  std::string device;
  unsigned baudrate = 9600;
  std::uint8_t parity = kNoParity;
  std::uint8_t flow_control = kNoFlowControl;
  std::uint8_t data_bits = 8;
  std::uint8_t stop_bits = 1;
  int close_delay_ms = 400;
};

}  // namespace quorin::io
