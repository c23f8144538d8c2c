/*
 * Indexes the model by the addresses of its variables, so that a pointer leads to the data sets,
 * report block or control object concerned; the variables must therefore stay where they are while
 * the server lives. An update stores the new values, gathers the reasons for each data set and
 * hands them to the blocks that report it. A client's write goes to the block or control object
 * directly above the written field. What a request sets off waits for SendWaiting, which the
 * connection calls once its answer is out.
 */
#include "quorin/iec61850/server.hpp"

#include <algorithm>

#include "control_object.hpp"
#include "report_block.hpp"

namespace quorin::iec61850 {
namespace {

// The time it takes tells nothing about where the texts differ.
bool SameSecret(const std::string& given, const std::string& expected) {
  if (given.size() != expected.size()) return false;
  int difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) difference |= given[i] ^ expected[i];
  return difference == 0;
}

// Compares with the value still stored, so it must run before the assignment. Writing the same
// value again keeps at most the data-update bit; an attribute without that trigger gives 0 and
// reports nothing.
std::uint8_t ReasonFor(const Variable& attribute, const Value& value) {
  if (attribute.transient && value.AsBoolean() == false) return 0;
  return value == attribute.value ? attribute.triggers & trigger::kDataUpdate : attribute.triggers;
}

// Names run depth first with `$` between the levels: A holding B holding C gives A, A$B and A$B$C.
// An array is named, but its elements are not.
void CollectNames(const Variable& parent, const std::string& prefix, std::vector<std::string>& names) {
  if (parent.kind != Kind::kStructure) return;
  for (const Variable& child : parent.children) {
    names.push_back(prefix + child.name);
    CollectNames(child, prefix + child.name + "$", names);
  }
}

}  // namespace

Server::Server(Model& model, ServerSettings settings, Clock& clock, ServerListener& listener)
    : model_(model), settings_(std::move(settings)), clock_(clock), listener_(listener) {
  for (const DataSet& data_set : model.data_sets) {
    for (std::uint32_t i = 0; i < data_set.variables.size(); ++i) {
      memberships_.emplace(data_set.variables[i], Membership{&data_set, i});
    }
  }
  for (Variable& domain : model.domains) {
    for (Variable& node : domain.children) {
      for (Variable& constraint : node.children) {
        if (constraint.name == "CO") AddControlObjects(constraint, node.Find("CF"));
        if (constraint.name != "RP" && constraint.name != "BR") continue;
        for (Variable& block : constraint.children) {
          report_blocks_[&block] = std::make_unique<ReportBlock>(block, model, clock, settings_);
        }
      }
    }
  }
}

Server::~Server() = default;

void Server::AddControlObjects(Variable& object, Variable* configuration) {
  if (const Variable* operate = object.Find("Oper"); operate && operate->kind == Kind::kStructure) {
    control_objects_[&object] = std::make_unique<ControlObject>(object, configuration, clock_, listener_);
  }
  if (object.kind != Kind::kStructure) return;
  for (Variable& child : object.children) {
    // The configuration is followed by the same names and stays null below the first level that
    // lacks one.
    AddControlObjects(child, configuration ? model_.Child(*configuration, child.name) : nullptr);
  }
}

void Server::Update(const std::vector<Assignment>& assignments) {
  std::map<const DataSet*, ReportBlock::Changes> changes;
  for (const Assignment& assignment : assignments) {
    const std::uint8_t reason = assignment.triggers_reports ? ReasonFor(*assignment.attribute, assignment.value) : 0;
    assignment.attribute->value = assignment.value;
    // A data set may list a structure as its member, so a changed leaf also counts for each level
    // above it.
    for (const Variable* level = assignment.attribute; reason != 0 && level; level = level->parent) {
      for (auto [member, end] = memberships_.equal_range(level); member != end; ++member) {
        changes[member->second.data_set][member->second.index] |= reason;
      }
    }
  }
  // Blocks hear of the changes after the whole batch is stored, once each, with the reasons for a
  // member merged.
  for (const auto& [variable, block] : report_blocks_) {
    const auto found = changes.find(block->data_set());
    if (found == changes.end()) continue;
    block->OnChanges(found->second);
    block->SendWaiting();
  }
}

void Server::FinishControl(const Variable& object, std::optional<AddCause> failure) {
  control_objects_.at(&object)->Finish(failure);
}

void Server::Wake() {
  for (const auto& [variable, block] : report_blocks_) block->Wake();
  SendWaiting();
}

bool Server::Authenticate(const std::optional<std::string>& password) {
  if (!settings_.password) return true;
  const bool accepted = password && SameSecret(*password, *settings_.password);
  listener_.OnPasswordChecked(accepted);
  return accepted;
}

void Server::AppendRead(Bytes& out, const Variable& variable, Peer& peer) {
  // Reading SBO by its own name selects; reading a structure that holds it does not.
  const auto control = variable.name == "SBO" ? control_objects_.find(variable.parent) : control_objects_.end();
  if (control != control_objects_.end()) return control->second->Select(peer).AppendTo(out);
  AppendValue(out, variable);
}

WriteError Server::Write(Variable& variable, const Value& value, Peer& peer) {
  if (const auto block = report_blocks_.find(variable.parent); block != report_blocks_.end()) {
    return block->second->Write(variable, value, peer);
  }
  const auto control = control_objects_.find(variable.parent);
  if (control == control_objects_.end()) return AccessError::kDenied;
  // Kept until SendWaiting, so that a control that is already done finishes after the write has
  // been answered.
  operated_.push_back(control->second.get());
  return control->second->Write(variable, value, peer);
}

const std::vector<std::string>& Server::VariableNames(const Variable& domain) {
  std::vector<std::string>& names = variable_names_[&domain];
  if (names.empty()) {
    CollectNames(domain, "", names);
    // GetNameList continues a listing by binary search, which needs this order.
    std::ranges::sort(names);
  }
  return names;
}

void Server::SendWaiting() {
  for (ControlObject* control : std::exchange(operated_, {})) control->FinishIfDone();
  for (const auto& [variable, block] : report_blocks_) block->SendWaiting();
}

void Server::Forget(const Peer& peer) {
  // A block keeps a pointer to its owner, so this must run before the peer goes away.
  for (const auto& [variable, block] : report_blocks_) block->Forget(peer);
  for (const auto& [variable, control] : control_objects_) control->Forget(peer);
}

}  // namespace quorin::iec61850
