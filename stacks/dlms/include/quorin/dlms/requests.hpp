#pragma once

#include "quorin/dlms/objects.hpp"

// The xDLMS request APDUs, by logical name (GET, SET, ACTION, ACCESS) or by short name (Read, Write). They throw Error
// for an attribute or a method that cannot be named.
namespace quorin::dlms {

struct Target {
  Object* object;
  int index;  // of the attribute or the method, from 1
};

// Part of a profile's buffer.
struct Selection {
  static Selection ByEntry(std::uint32_t first, std::uint32_t count);
  static Selection ByRange(const Object& profile, const Value& start, const Value& end);

  std::uint8_t selector;
  Value parameters;
};

struct AccessItem {
  enum Service : std::uint8_t { kGet = 1, kSet, kAction };

  Service service;
  Target target;
  Value value;    // what is sent, and afterwards what came back
  int error = 0;  // afterwards
};

Bytes EncodeRead(bool logical_names, std::span<const Target> targets);
Bytes EncodeRead(bool logical_names, Target target, const Selection& selection);
Bytes EncodeNextBlock(bool logical_names, std::uint32_t received_block);

// Writes the values that the objects hold.
Bytes EncodeWrite(bool logical_names, std::span<const Target> targets);

Bytes EncodeMethod(bool logical_names, Target method, const Value& parameter);
Bytes EncodeAccess(std::span<const AccessItem> items);

}  // namespace quorin::dlms
