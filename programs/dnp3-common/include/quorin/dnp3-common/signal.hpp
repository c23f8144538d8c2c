#pragma once

#include <compare>
#include <map>

#include "quorin/dnp3-common/keys.hpp"
#include "quorin/dnp3/command.hpp"
#include "quorin/dnp3/objects.hpp"
#include "quorin/sorted_table.hpp"

namespace quorinDNP3 {

enum class SignalType : std::uint8_t {
  BINARY,
  ANALOG,
  COUNTER,
  FROZENCOUNTER,
  DOUBLEBITBINARY,
  BINARYOUTPUTSTATUS,
  ANALOGOUTPUTSTATUS,
  TIMEANDINTERVAL,
  OCTETSTRING,
  BINARYOUTPUTCOMMAND,
  ANALOGOUTPUTCOMMAND,
};

enum class BinaryCommandMode : std::uint8_t { LATCH, TRIPCLOSE, PULSE };

struct DoubleKey_ {
  std::uint16_t index;
  SignalType type;

  auto operator<=>(const DoubleKey_&) const = default;  // NOLINT(modernize-use-nullptr): there is no pointer
};

// One configured data point.
struct Signal {
  // Throws std::runtime_error.
  explicit Signal(const Json& node);

  DoubleKey_ key() const { return {index, type}; }
  bool is_command() const { return type >= SignalType::BINARYOUTPUTCOMMAND; }

  // Not for commands.
  dnp3::PointType point_type() const;

  std::string name;
  double deadband = 0;
  std::uint16_t index = 0;
  bool enable = false;
  SignalType type = SignalType::BINARY;
  std::uint8_t static_variation = 0;  // 0: not given
  std::uint8_t event_variation = 0;
  std::uint8_t command_variation = 1;
  BinaryCommandMode control_code = BinaryCommandMode::LATCH;
  std::uint32_t pulse_on_time_ms = 1000;
  std::uint32_t pulse_off_time_ms = 1000;
  int point_class = 0;
  dnp3::OperateType operate_type = dnp3::OperateType::kSelectBeforeOperate;
  std::string input_topic;
  std::string output_topic;
};

using Signals = std::map<DoubleKey_, Signal>;
// The same, for signals that are read once and then only looked up: no node per signal.
using ServedSignals = quorin::SortedTable<DoubleKey_, Signal>;

SignalType SignalTypeOf(dnp3::PointType type);

// Throws std::invalid_argument.
BinaryCommandMode BinaryCommandModeFromString(const std::string& text);

const char* OperateTypeToString(dnp3::OperateType type);

}  // namespace quorinDNP3
