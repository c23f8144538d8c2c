#include "quorin/iec61850-common/signal_config.hpp"

#include <algorithm>

namespace Iec61850 {

using quorin::daemon::ChildOrEmpty;
using quorin::daemon::FirstKey;

SignalConfig::SignalConfig(const Json& node)
    : signal_alias(Required(node, "signal_alias")),
      input_topic(Required(node, "input_topic")),
      output_topic(Required(node, "output_topic")),
      data_object(Required(node, "data_object")),
      da_fc(Required(node, "da_fc")),
      cdc(Required(node, "cdc")),
      da_value(node.get("da_value", "")),
      da_time(node.get("da_time", "")),
      da_quality(node.get("da_quality", "")),
      number_format(node.get(FirstKey(node, {"number_type", "number_format"}), "")),
      control_model(node.get("control_model", "")) {}

LogicalNodeConfig::LogicalNodeConfig(const Json& nested)
    : LogicalNodeConfig(Required(nested, "class"), nested.get("instance", ""), nested.get("prefix", "")) {
  ForEachSignal(nested, [this](const Json& signal) { AddToLogicalNode(signal); });
}

void LogicalNodeConfig::AddToLogicalNode(const Json& signal) {
  if (signal.get<bool>("enable")) signals_.emplace_back(signal);
}

LogicalDeviceConfig::LogicalDeviceConfig(const Json& nested) : instance_(Required(nested, "instance")) {
  for (const auto& [key, node] : ChildOrEmpty(nested, "logical_nodes")) nodes_.emplace_back(node);
}

void LogicalDeviceConfig::AddToLogicalDevice(const Json& flat_signal) {
  instance_ = Required(flat_signal, "ld_instance");
  const LogicalNodeConfig named(Required(flat_signal, "ln_class"), flat_signal.get("ln_instance", ""),
                                flat_signal.get("ln_prefix", ""));
  auto node = std::ranges::find(nodes_, named.GetLogicalNodeString(), &LogicalNodeConfig::GetLogicalNodeString);
  if (node == nodes_.end()) node = nodes_.insert(node, named);
  node->AddToLogicalNode(flat_signal);
}

std::vector<LogicalDeviceConfig> ReadNestedDevices(const Json& channel) {
  std::vector<LogicalDeviceConfig> devices;
  for (const auto& [key, device] : ChildOrEmpty(channel, "logical_devices")) devices.emplace_back(device);
  return devices;
}

std::vector<LogicalDeviceConfig> ReadFlatDevices(const Json& channel) {
  std::vector<LogicalDeviceConfig> devices;
  ForEachSignal(channel, [&](const Json& signal) {
    const auto instance = signal.get_optional<std::string>("ld_instance");
    if (!instance) return;
    auto device = std::ranges::find(devices, *instance, &LogicalDeviceConfig::GetInstance);
    if (device == devices.end()) device = devices.emplace(device);
    device->AddToLogicalDevice(signal);
  });
  return devices;
}

}  // namespace Iec61850
