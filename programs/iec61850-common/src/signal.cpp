#include "quorin/iec61850-common/signal.hpp"

#include "quorin/iec61850-common/signal_config.hpp"

namespace Iec61850 {

Signal::Signal(const std::string& node_path, const SignalConfig& config, stack::Model* model)
    : object_reference(node_path + "." + config.data_object),
      value_attribute(config.da_value),
      constraint(config.da_fc),
      type(DataAttributeTypeFromString(config.number_format)),
      cdc(CommonDataClassFromString(config.cdc)),
      alias(config.signal_alias),
      input_topic(config.input_topic),
      output_topic(config.output_topic) {
  if (!model) return;
  if (!model->FindByReference(object_reference)) {
    throw std::invalid_argument("Data object not found in data model, signal: " + alias + " " + object_reference);
  }
  if (Command::IsCommand(config)) {
    control_node = model->Find(stack::NameOf(object_reference, "CO"));
    return;
  }
  value_node = model->FindByReference(node_path + "." + config.GetDataValueString());
  if (!value_node) throw std::invalid_argument("Value attribute not found in data model, signal: " + alias);
  time_node = model->FindByReference(node_path + "." + config.GetDataTimeString());
  quality_node = model->FindByReference(node_path + "." + config.GetDataQualityString());
}

Command::Command(const std::string& node_path, const SignalConfig& config, stack::Model* model)
    : signal(node_path, config, model), control_model(GetControlModel(config.control_model)) {}

bool Command::IsCommand(const SignalConfig& config) {
  return config.da_fc == "CO" && CommonDataClassSpecsFromCommonDataClass(CommonDataClassFromString(config.cdc)) ==
                                     CommonDataClassSpecs::kControl;
}

}  // namespace Iec61850
