#include "command_mapping.hpp"

#include <cmath>
#include <limits>

namespace quorinDNP3 {
namespace {

using Kind = dnp3::Command::Kind;
using enum dnp3::ControlCode;

// In the order of BinaryCommandMode.
constexpr struct {
  dnp3::ControlCode off, on;
} kControlCodes[] = {{LATCH_OFF, LATCH_ON}, {TRIP_PULSE_ON, CLOSE_PULSE_ON}, {PULSE_OFF, PULSE_ON}};

std::optional<double> Fit(Kind kind, double value) {
  const auto within = [](double number, double low, double high) {
    return number >= low && number <= high ? std::optional(number) : std::nullopt;
  };
  if (kind == Kind::kInt32) return within(std::trunc(value), INT32_MIN, INT32_MAX);
  if (kind == Kind::kInt16) {
    // Some devices read the 16 bits as unsigned.
    const std::optional<double> whole = within(std::trunc(value), INT16_MIN, UINT16_MAX);
    return whole > INT16_MAX ? *whole - 0x10000 : whole;
  }
  const double largest = kind == Kind::kFloat ? std::numeric_limits<float>::max() : std::numeric_limits<double>::max();
  return within(value, -largest, largest);
}

}  // namespace

std::optional<dnp3::Command> CommandFor(const Signal& point, double value) {
  if (std::isnan(value)) return std::nullopt;
  if (point.type == SignalType::BINARYOUTPUTCOMMAND) {
    const auto& codes = kControlCodes[static_cast<std::size_t>(point.control_code)];
    return dnp3::Command{.index = point.index,
                         .code = value != 0 ? codes.on : codes.off,
                         .count = 1,
                         .on_time_ms = point.pulse_on_time_ms,
                         .off_time_ms = point.pulse_off_time_ms};
  }
  const Kind kind = point.command_variation == 0 ? Kind::kInt32 : static_cast<Kind>(point.command_variation);
  const std::optional<double> fitted = Fit(kind, value);
  if (!fitted) return std::nullopt;
  return dnp3::Command{kind, point.index, *fitted};
}

}  // namespace quorinDNP3
