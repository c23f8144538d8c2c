#pragma once

#include <cmath>
#include <optional>

#include "core/protocol_base.hpp"
#include "quorin/io/stop.hpp"

// How the inverter handlers turn what went wrong into a failed try or a tag that is not topical.
namespace quorin::protocols {

// Runs a step. What it throws is logged as a warning, and its text returned; only the program's stop passes through.
template <typename Step>
std::optional<std::string> FailureOf(const char* log_prefix, Step step) {
  try {
    step();
    return std::nullopt;
  } catch (const io::Interrupted&) {
    throw;
  } catch (const std::exception& error) {
    QLOG_WARN(log_prefix) << error.what();
    return error.what();
  }
}

// A record without a number must never pass as a good one.
inline TagResult ValueOrNt(const Tag& tag, std::optional<double> value) {
  return value && !std::isnan(*value) ? TagValue(tag, *value) : TagFailure(tag);
}

// The same for a value whose decoding may throw.
template <typename Decode>
TagResult DecodeOrNt(const char* log_prefix, const Tag& tag, Decode decode) {
  std::optional<double> value;
  FailureOf(log_prefix, [&] { value = decode(); });
  return ValueOrNt(tag, value);
}

}  // namespace quorin::protocols
