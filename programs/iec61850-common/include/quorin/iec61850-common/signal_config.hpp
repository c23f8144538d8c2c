#pragma once

#include "quorin/iec61850-common/config_reading.hpp"

// The data points of both programs. Devices and nodes are either nested in the file, or flat: named by every signal.
namespace Iec61850 {

struct SignalConfig {
  explicit SignalConfig(const Json& node);

  std::string GetDataValueString() const { return data_object + "." + da_value; }
  std::string GetDataTimeString() const { return data_object + "." + (da_time.empty() ? "t" : da_time); }
  std::string GetDataQualityString() const { return data_object + "." + (da_quality.empty() ? "q" : da_quality); }

  std::string signal_alias;
  std::string input_topic;
  std::string output_topic;
  std::string data_object;
  std::string da_fc;
  std::string cdc;
  std::string da_value;
  std::string da_time;
  std::string da_quality;
  std::string number_format;
  std::string control_model;
};

class LogicalNodeConfig {
 public:
  explicit LogicalNodeConfig(const Json& nested);
  LogicalNodeConfig(const std::string& node_class, const std::string& instance, const std::string& prefix)
      : name_(prefix + node_class + instance) {}

  // Skips a signal that is not enabled.
  void AddToLogicalNode(const Json& signal);

  const std::string& GetLogicalNodeString() const { return name_; }
  const std::vector<SignalConfig>& signals() const { return signals_; }

 private:
  std::string name_;
  std::vector<SignalConfig> signals_;
};

class LogicalDeviceConfig {
 public:
  LogicalDeviceConfig() = default;
  explicit LogicalDeviceConfig(const Json& nested);

  void AddToLogicalDevice(const Json& flat_signal);

  const std::string& GetInstance() const { return instance_; }
  const std::vector<LogicalNodeConfig>& nodes() const { return nodes_; }

  // "IED1LD0/Q0XCBR1"
  std::string NodePath(const std::string& ied_name, const LogicalNodeConfig& node) const {
    return ied_name + instance_ + "/" + node.GetLogicalNodeString();
  }

 private:
  std::string instance_;
  std::vector<LogicalNodeConfig> nodes_;
};

// The member "logical_devices" of a client or server.
std::vector<LogicalDeviceConfig> ReadNestedDevices(const Json& channel);
// Those of its "signals" that name a logical device, in the order in which the devices first appear.
std::vector<LogicalDeviceConfig> ReadFlatDevices(const Json& channel);

}  // namespace Iec61850
