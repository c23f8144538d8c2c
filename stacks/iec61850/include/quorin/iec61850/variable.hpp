#pragma once

#include "quorin/iec61850/value.hpp"

namespace quorin::iec61850 {

// A named MMS variable or a component of one: a node of a server's model, or a type as a client learns it.
struct Variable {
  std::string name;
  Kind kind = Kind::kStructure;
  // Bits of a number or bit string, length of a string (negative: up to), items of an array.
  std::int32_t size = 0;
  // The components of a structure. An array has all its items in a model, and one in a decoded type.
  std::vector<Variable> children;

  // The rest is used in a model only.
  Value value;                // of a simple variable
  std::uint8_t triggers = 0;  // see namespace trigger
  bool transient = false;     // going from true to false is no event
  Variable* parent = nullptr;

  bool simple() const { return kind != Kind::kStructure && kind != Kind::kArray; }

  // The component at the end of a path such as "MX$TotW$mag", or null. A path does not lead into arrays.
  const Variable* Find(std::string_view path) const;
  Variable* Find(std::string_view path);
};

// A simple variable holding false, zero or nothing.
Variable SimpleVariable(std::string name, Kind kind, std::int32_t size = 0);

// Encodes the present value.
void AppendValue(Bytes& out, const Variable& variable);

// Why the value cannot be written to the variable as it is.
WriteError CheckValue(const Value& value, const Variable& variable);

// The value in the type of a simple variable; nothing when it has no form there or is out of range.
std::optional<Value> Convert(const Value& value, const Variable& variable);

// MMS type descriptions. Decoding throws DecodeError.
Bytes EncodeType(const Variable& variable);
Variable DecodeType(ByteView bytes);

}  // namespace quorin::iec61850
