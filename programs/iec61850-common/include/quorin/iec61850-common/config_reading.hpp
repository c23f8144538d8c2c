#pragma once

#include <functional>
#include <limits>
#include <stdexcept>

#include "quorin/daemon/json.hpp"

namespace Iec61850 {

using quorin::daemon::Json;

inline constexpr const char* kParameterNotFound = "Config parameter not found: ";

// The configuration file, and a visit of each member of a node's "signals".
Json ReadConfiguration(const std::string& path);
void ForEachSignal(const Json& parent, const std::function<void(const Json&)>& visit);

// Runs `read`; a failure in it is thrown on with `lead` before its text.
template <typename Read>
auto Explained(const std::string& lead, const Read& read) {
  try {
    return read();
  } catch (const std::exception& error) {
    throw std::invalid_argument(lead + error.what());
  }
}

inline std::string Required(const Json& node, const std::string& key, const std::string& lead = kParameterNotFound) {
  return Explained(lead, [&] { return node.get<std::string>(key); });
}

// A plain unsigned read would take -1 for the largest value.
template <typename Unsigned>
Unsigned GetUnsigned(const Json& node, const std::string& key) {
  const auto value = node.get<std::int64_t>(key);
  if (value < 0 || value > std::numeric_limits<Unsigned>::max()) throw std::out_of_range(key + " is out of range");
  return static_cast<Unsigned>(value);
}

// A value that is present must be readable.
template <typename Unsigned>
Unsigned GetUnsigned(const Json& node, const std::string& key, Unsigned absent) {
  return node.count(key) != 0 ? GetUnsigned<Unsigned>(node, key) : absent;
}

}  // namespace Iec61850
