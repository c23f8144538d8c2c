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
  Variable* variable = FindDomain(name.domain);
  for (std::string_view path = name.item; variable;) {
    const std::size_t end = path.find('$');
    variable = Child(*variable, path.substr(0, end));
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return variable;
}

Variable* Model::Child(Variable& structure, std::string_view name) {
  if (structure.kind != Kind::kStructure) return nullptr;
  const auto indexed = by_name_.find(&structure);
  if (indexed == by_name_.end()) {
    const auto child = std::ranges::find(structure.children, name, &Variable::name);
    return child == structure.children.end() ? nullptr : &*child;
  }
  const std::vector<std::uint32_t>& order = indexed->second;
  const auto at = std::ranges::lower_bound(
      order, name, {}, [&](std::uint32_t i) -> std::string_view { return structure.children[i].name; });
  return at != order.end() && structure.children[*at].name == name ? &structure.children[*at] : nullptr;
}

void Model::IndexNames() {
  // Below this a look along the components is as quick.
  constexpr std::size_t kMany = 32;
  by_name_.clear();
  std::vector<const Variable*> pending;
  for (const Variable& domain : domains) pending.push_back(&domain);
  while (!pending.empty()) {
    const Variable& variable = *pending.back();
    pending.pop_back();
    if (variable.kind != Kind::kStructure) continue;
    if (variable.children.size() > kMany) {
      std::vector<std::uint32_t>& order = by_name_[&variable];
      order.resize(variable.children.size());
      for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
      // Stable, so that of two components of one name the first is found, as along the components.
      std::ranges::stable_sort(order, {},
                               [&](std::uint32_t i) -> std::string_view { return variable.children[i].name; });
    }
    for (const Variable& child : variable.children) pending.push_back(&child);
  }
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
