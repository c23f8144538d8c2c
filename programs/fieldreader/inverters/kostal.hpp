#pragma once

#include "inverters/kostal_codec.hpp"
#include "quorin/io/io_handler_base.hpp"

namespace quorin::kostal {

inline constexpr const char* kPrefix = "KOSTAL";
inline constexpr const char* kGreen = "\033[0;32m";

class Kostal {
 public:
  Kostal(io::IoHandlerBase& line, std::uint8_t address) : line_(line), address_(address) {}

  // One exchange, for a command that FindParameter knows. Throws std::runtime_error when it gives no usable value.
  double GetValue(Command command);

  // Whether any request so far got a valid reply.
  bool answered() const { return answered_; }

 private:
  Bytes Transfer(const Parameter& parameter);

  io::IoHandlerBase& line_;
  const std::uint8_t address_;
  bool answered_ = false;
};

}  // namespace quorin::kostal
