#include "quorin/iec61850/model.hpp"

#include <algorithm>

namespace quorin::iec61850 {

mms::Name NameOf(std::string_view reference, std::string_view constraint) {
  const std::size_t slash = reference.find('/');
  mms::Name name{"", std::string(reference)};
  if (slash != std::string_view::npos) {
    name = {std::string(reference.substr(0, slash)), std::string(reference.substr(slash + 1))};
  }
  std::ranges::replace(name.item, '.', '$');
  if (!constraint.empty()) {
    name.item.insert(std::min(name.item.find('$'), name.item.size()), "$" + std::string(constraint));
  }
  return name;
}

std::string ToText(const mms::Name& name) { return name.domain + "/" + name.item; }

std::string MemberReference(const mms::VariableSpec& member) {
  std::string item = member.name.item;
  std::string constraint;
  if (const std::size_t start = item.find('$'); start != std::string::npos) {
    const std::size_t length = std::min(item.find('$', start + 1), item.size()) - start;
    constraint = "[" + item.substr(start + 1, length - 1) + "]";
    item.erase(start, length);
  }
  for (const mms::Selection& step : member.path) {
    item += step.type == mms::Selection::kComponent ? "." + step.component : "(" + std::to_string(step.index) + ")";
  }
  std::ranges::replace(item, '$', '.');
  return member.name.domain + "/" + item + constraint;
}

Variable* Model::FindDomain(std::string_view name) {
  const auto domain = std::ranges::find(domains, name, &Variable::name);
  return domain == domains.end() ? nullptr : &*domain;
}

Variable* Model::Find(const mms::Name& name) {
  Variable* domain = FindDomain(name.domain);
  return domain ? domain->Find(name.item) : nullptr;
}

Variable* Model::FindByReference(std::string_view reference) {
  for (const std::string_view constraint : kConstraints) {
    if (constraint == "RP" || constraint == "BR") continue;
    if (Variable* variable = Find(NameOf(reference, constraint))) return variable;
  }
  return nullptr;
}

const DataSet* Model::FindDataSet(const mms::Name& name) const {
  const auto data_set = std::ranges::find(data_sets, name, &DataSet::name);
  return data_set == data_sets.end() ? nullptr : &*data_set;
}

Variable* Select(Variable* variable, std::span<const mms::Selection> path) {
  for (const mms::Selection& step : path) {
    if (!variable) break;
    if (step.type == mms::Selection::kComponent) {
      variable = variable->Find(step.component);
    } else if (step.type == mms::Selection::kIndex && variable->kind == Kind::kArray &&
               step.index < variable->children.size()) {
      variable = &variable->children[step.index];
    } else {
      variable = nullptr;
    }
  }
  return variable;
}

mms::Name NameOf(const Variable& variable) {
  if (!variable.parent) return {variable.name, ""};
  mms::Name name = NameOf(*variable.parent);
  name.item += (name.item.empty() ? "" : "$") + variable.name;
  return name;
}

}  // namespace quorin::iec61850
