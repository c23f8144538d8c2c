#pragma once

#include <array>
#include <unordered_map>

#include "quorin/iec61850/mms.hpp"

namespace quorin::iec61850 {

enum class Edition { k1, k2, k2_1 };

// The functional constraints, by their numbers in a model file.
inline constexpr std::array<std::string_view, 19> kConstraints = {
    "ST", "MX", "SP", "SV", "CF", "DC", "SG", "SE", "SR", "OR", "BL", "EX", "CO", "US", "MS", "RP", "BR", "LG", "GO"};

// "LD/LN.x.y" is the MMS name LN$x$y in the domain LD, or LN$FC$x$y when a constraint is given.
mms::Name NameOf(std::string_view reference, std::string_view constraint = "");
// "LD/LN$x$y"
std::string ToText(const mms::Name& name);
// A data set member as "LD/LN.x.y[FC]"; an array item shows as "x(2)".
std::string MemberReference(const mms::VariableSpec& member);

struct DataSet {
  mms::Name name;
  std::vector<mms::VariableSpec> members;
  std::vector<Variable*> variables;  // one for each member
};

// The data of one IED in its MMS form. Variables keep their addresses when the model is moved.
struct Model {
  Model() = default;
  Model(Model&&) = default;
  Model& operator=(Model&&) = default;

  // One structure for each logical device; below it the logical nodes, the constraints and the data objects.
  std::vector<Variable> domains;
  std::vector<DataSet> data_sets;

  Variable* FindDomain(std::string_view name);
  Variable* Find(const mms::Name& name);
  // The component of a structure of this model, or null.
  Variable* Child(Variable& structure, std::string_view name);
  // A data object or attribute by its object reference, under whichever constraint comes first.
  Variable* FindByReference(std::string_view reference);
  const DataSet* FindDataSet(const mms::Name& name) const;

  // To be called once the variables are in place, and again whenever their names or places change.
  void IndexNames();

 private:
  // The positions of the components of each structure that has many, in the order of their names: a data object
  // is found among a hundred thousand in a few steps.
  std::unordered_map<const Variable*, std::vector<std::uint32_t>> by_name_;
};

// The part of a variable that components and indexes select, or null.
Variable* Select(Variable* variable, std::span<const mms::Selection> path);

// The MMS name of a variable of a model that lies in no array.
mms::Name NameOf(const Variable& variable);

// Reads the text of a model file. Throws DecodeError, naming the line.
Model ParseModel(std::string_view text, Edition edition);

}  // namespace quorin::iec61850
