#pragma once

#include <cstdint>
#include <string>

namespace ModbusCollector {

// A function and the coils or registers it concerns. The configuration spells it as five hexadecimal bytes, so
// "03|00|0A|00|02" is function 3, address 10, count 2.
struct Todo {
  // Throws std::runtime_error for a malformed text. A todo that is no read may end after the address; the count is
  // then 1 for a single write and 0 otherwise.
  static Todo Parse(const std::string& text);

  std::string ToString() const;

  std::uint8_t function = 0;
  std::uint16_t address = 0;
  std::uint16_t count = 0;
};

}  // namespace ModbusCollector
