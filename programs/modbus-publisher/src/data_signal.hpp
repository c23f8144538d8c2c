#pragma once

#include <compare>
#include <string>

#include "quorin/field/number_format.hpp"
#include "quorin/sorted_table.hpp"

namespace modbusPublisher {

enum Table { kCoils = 1, kDiscreteInputs = 2, kHoldingRegisters = 3, kInputRegisters = 4 };

constexpr bool HoldsBits(int table) { return table == kCoils || table == kDiscreteInputs; }

// One coil or register.
struct triple_key {
  int unit;
  int function;  // the table, never the function code of a write
  int address;

  triple_key operator+(int offset) const { return {unit, function, address + offset}; }
  auto operator<=>(const triple_key&) const = default;  // NOLINT(modernize-use-nullptr): there is no pointer
};

// A data point and the coils or registers that it occupies.
struct Signal {
  triple_key first;
  int size;  // in coils or registers
  quorin::field::NumberFormat format;
  std::string input_topic;   // where its value comes from
  std::string output_topic;  // where a master's writes go
};

// Read once and then only looked up.
using Signals = quorin::SortedTable<triple_key, Signal>;

}  // namespace modbusPublisher
