#include "quorin/iec61850-common/config_reading.hpp"

namespace Iec61850 {

Json ReadConfiguration(const std::string& path) { return quorin::daemon::ReadJsonFile(path); }

void ForEachSignal(const Json& parent, const std::function<void(const Json&)>& visit) {
  for (const auto& [key, signal] : quorin::daemon::ChildOrEmpty(parent, "signals")) visit(signal);
}

}  // namespace Iec61850
