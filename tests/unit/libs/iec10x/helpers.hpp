#pragma once

#include <gmock/gmock.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

#include "quorin/iec10x/time_tags.hpp"

namespace quorin::iec10x {

inline constexpr const char* kEasternEurope = "EET-2EEST,M3.5.0/3,M10.5.0/4";

inline void UseZone(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

template <typename Value>
std::string Printed(const Value& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

template <typename Tag>
Tag TagOf(const char* hex) {
  const Bytes octets = FromHex(hex);
  ByteReader in(octets);
  return ReadOctets<Tag>(in);
}

// The text of what the action throws.
template <typename Action>
std::string ErrorOf(Action action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "no error";
}

}  // namespace quorin::iec10x
