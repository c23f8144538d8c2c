#pragma once

#include "inverters/aurora_codec.hpp"
#include "quorin/io/io_handler_base.hpp"

namespace quorin::aurora {

// The queries of one inverter. Each is one exchange, and throws std::runtime_error when that fails.
class Aurora {
 public:
  Aurora(io::IoHandlerBase& line, std::uint8_t address) : line_(line), address_(address) {}

  bool CommunicationCheck();  // false in place of the exception
  Bytes GetStates();          // five
  Bytes GetLastAlarms();      // four
  std::string GetPartNumber();
  float GetDsp(std::uint8_t first, std::uint8_t second);
  std::uint32_t GetCE(std::uint8_t parameter);
  std::uint16_t GetEnergy10Sec(std::uint8_t parameter);

 private:
  Bytes Transfer(const Request& request, bool test_state);

  // The four bytes behind the two states.
  Bytes Query(Command command, std::uint8_t first = 0, std::uint8_t second = 0);

  io::IoHandlerBase& line_;
  const std::uint8_t address_;
};

}  // namespace quorin::aurora
