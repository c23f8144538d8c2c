#pragma once

#include "quorin/iec61850-common/codes.hpp"

namespace Iec61850Collector {

struct Reading {
  const quorin::iec61850::Value* value = nullptr;  // points into the member
  std::uint16_t quality = 0;
  std::uint64_t time_ms = 0;
};

// Finds a signal's value, quality and time in a reported data object. Components have no names on the wire, so their
// places follow from the class, the name of the value attribute, and the number and types of the components.
std::optional<Reading> ParseReportValuesToRedisRecord(Iec61850::CommonDataClass cdc, std::string_view value_attribute,
                                                      const quorin::iec61850::Value& member);

}  // namespace Iec61850Collector
