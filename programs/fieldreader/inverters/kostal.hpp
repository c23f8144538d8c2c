#pragma once

#include "inverters/kostal_codec.hpp"
#include "quorin/io/io_handler_base.hpp"

namespace quorin::kostal {

inline constexpr const char* kPrefix = "KOSTAL";

class Kostal {
 public:
  Kostal(io::IoHandlerBase& line, std::uint8_t address) : line_(line), address_(address) {}

  // One exchange, for a command that FindParameter knows. Throws std::runtime_error when it gives no usable value.
  double GetValue(Command command);

  // Whether any request so far got a valid reply.
  bool answered() const { return answered_; }

 private:
  Bytes Transfer(const Parameter& parameter);
  void DropLeftOver();

  io::IoHandlerBase& line_;
  const std::uint8_t address_;
  bool answered_ = false;
  bool heard_ = false;  // anything at all
  bool reply_outstanding_ = false;
};

}  // namespace quorin::kostal
