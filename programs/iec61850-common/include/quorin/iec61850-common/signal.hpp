#pragma once

#include "quorin/iec61850-common/codes.hpp"
#include "quorin/iec61850/model.hpp"

namespace Iec61850 {

struct SignalConfig;

// A configured signal at run time.
struct Signal {
  // With a model, the signal is bound to its nodes; what the model lacks throws std::invalid_argument.
  Signal(const std::string& node_path, const SignalConfig& config, stack::Model* model = nullptr);

  std::string object_reference;
  std::string value_attribute;
  std::string constraint;
  DataAttributeType type;
  CommonDataClass cdc;
  std::string alias;
  std::string input_topic;
  std::string output_topic;

  // A command has only the first, and only when the object is controllable. Time and quality may be missing.
  const stack::Variable* control_node = nullptr;
  stack::Variable* value_node = nullptr;
  stack::Variable* time_node = nullptr;
  stack::Variable* quality_node = nullptr;
};

// A controllable signal.
struct Command {
  Command(const std::string& node_path, const SignalConfig& config, stack::Model* model = nullptr);

  static bool IsCommand(const SignalConfig& config);

  Signal signal;
  stack::ControlModel control_model;
};

}  // namespace Iec61850
