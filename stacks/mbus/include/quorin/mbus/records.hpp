#pragma once

#include "quorin/mbus/frame.hpp"

// What a meter's answer holds (EN 13757-3).
namespace quorin::mbus {

// Control information.
inline constexpr std::uint8_t kErrorReport = 0x70;
inline constexpr std::uint8_t kVariableData = 0x72;
inline constexpr std::uint8_t kFixedData = 0x73;

// An answer of the fixed format has no manufacturer, version or signature.
struct Header {
  std::string id;
  std::string manufacturer;
  int version = 0;
  std::string medium;
  int access_number = 0;
  int status = 0;
  int signature = 0;
};

struct Record {
  std::string function;
  std::string unit;
  std::string value;  // raw: the unit's exponent is not applied
};

struct Telegram {
  std::uint8_t format = kErrorReport;
  Header header;
  std::vector<Record> records;  // without fillers and the mark that more follow
  bool more_records_follow = false;
};

// Throws DecodeError, also when only one record is bad: the numbers of those behind it would be a guess.
Telegram Decode(const Frame& frame);

}  // namespace quorin::mbus
