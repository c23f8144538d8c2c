#include <algorithm>
#include <map>

#include "model_line.hpp"
#include "quorin/iec61850/model.hpp"
#include "quorin/iec61850/report.hpp"
#include "report_block.hpp"

namespace quorin::iec61850 {
namespace {

struct AttributeType {
  Kind kind;
  std::int32_t size = 0;
};

// By their numbers in the file.
// clang-format off
constexpr AttributeType kTypes[] = {
    {Kind::kBoolean},
    {Kind::kInteger, 8}, {Kind::kInteger, 16}, {Kind::kInteger, 32}, {Kind::kInteger, 64}, {Kind::kInteger, 128},
    {Kind::kUnsigned, 8}, {Kind::kUnsigned, 16}, {Kind::kUnsigned, 24}, {Kind::kUnsigned, 32},
    {Kind::kFloat, 32}, {Kind::kFloat, 64},
    {Kind::kInteger, 8},  // enumerated
    {Kind::kOctets, -64}, {Kind::kOctets, -6}, {Kind::kOctets, 8},
    {Kind::kVisibleString, -32}, {Kind::kVisibleString, -64}, {Kind::kVisibleString, -65},
    {Kind::kVisibleString, -129}, {Kind::kVisibleString, -255}, {Kind::kMmsString, -255},
    {Kind::kUtcTime},
    {Kind::kBitString, -13}, {Kind::kBitString, -2}, {Kind::kBitString, 2},  // quality, check, coded enumeration
    {Kind::kBitString},
    {Kind::kStructure},
    {Kind::kBinaryTime},
    {Kind::kStructure},  // physical address
    {Kind::kVisibleString, -3},  // currency
    {Kind::kBitString, -10}, {Kind::kBitString, -6},  // option fields, trigger options
};
// clang-format on
constexpr std::uint32_t kConstructed = 27;
constexpr std::uint32_t kPhysicalAddress = 29;
constexpr std::uint32_t kOptionFields = 31;
constexpr std::uint32_t kAttributeConstraints = 13;
constexpr std::uint32_t kTransient = 128;

constexpr std::string_view kConstraintOrder[] = {"MX", "ST", "CO", "CF", "DC", "SP", "SG", "RP",
                                                 "BR", "SV", "SE", "EX", "SR", "OR", "BL"};

// Control blocks of services that we do not offer, with their fields: s is a text, n a number.
const std::map<std::string_view, std::string_view> kSkippedBlocks = {
    {"SG", "nn"}, {"LC", "sssnnnn"}, {"LOG", "s"}, {"GC", "sssnn"}, {"SMVC", "sssnnnnn"}};

constexpr int kMaxDepth = 12;
// Nested arrays multiply, so a short file can ask for any amount of memory.
constexpr std::uint64_t kMaxVariables = 500'000;

// What a data object or attribute holds under each constraint.
using ByConstraint = std::map<std::string_view, Variable>;

std::uint64_t CountVariables(const Variable& variable) {
  std::uint64_t count = 1;
  for (const Variable& child : variable.children) count += CountVariables(child);
  return count;
}

void LinkChildren(Variable& variable) {
  variable.children.shrink_to_fit();
  for (Variable& child : variable.children) {
    child.parent = &variable;
    child.triggers |= variable.triggers;
    LinkChildren(child);
  }
}

void CheckFields(const ModelLine& line, std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] == 'n' ? void(line.Number(i)) : void(line.Text(i));
}

Value InitialValue(const ModelLine& line, std::uint32_t type, const Variable& attribute) {
  const std::string_view text = *line.value;
  switch (attribute.kind) {
    case Kind::kBoolean:
      return Value::Boolean(line.Parse<int>(text) != 0);
    case Kind::kInteger:
      return Value::Integer(line.Parse<std::int64_t>(text));
    case Kind::kUnsigned:
      return Value::Unsigned(line.Parse<std::uint32_t>(text));
    case Kind::kFloat:
      if (const auto value = Convert(Value::Float64(line.Parse<double>(text)), attribute)) return *value;
      line.Fail("value is out of range");
    case Kind::kVisibleString:
    case Kind::kMmsString:
      return {attribute.kind, AsBytes(text)};
    case Kind::kUtcTime:
      return Value::UtcTime(line.Parse<std::uint64_t>(text));
    case Kind::kBinaryTime:
      return Value::BinaryTime(line.Parse<std::uint64_t>(text));
    default:
      if (type < kOptionFields) return attribute.value;
      const auto digits = line.Parse<std::uint32_t>(text);
      std::vector<bool> bits;
      for (int digit = -attribute.size; digit-- > 0;) bits.push_back(digits >> digit & 1);
      return Value::BitString(bits);
  }
}

class Parser {
 public:
  Parser(std::string_view text, Edition edition) : lines_(text), edition_(edition) {}

  Model Parse() {
    const ModelLine root = lines_.Next().value_or(ModelLine{.number = 1});
    Expect(root, "MODEL", true);
    if (!root.fields.empty()) ied_name_ = root.Text(0);
    while (const auto line = lines_.NextIn(root)) ReadDevice(*line);
    if (const auto line = lines_.Next()) line->Fail("text after the end of the model");

    for (Variable& domain : model_.domains) LinkChildren(domain);
    model_.IndexNames();
    for (const Member& member : members_) Resolve(member);
    for (const auto& [line, name] : reported_sets_) {
      if (!model_.FindDataSet(name)) line.Fail("unknown data set " + name.item);
    }
    return std::move(model_);
  }

 private:
  struct Member {
    ModelLine line;
    std::size_t data_set;
  };

  static void Expect(const ModelLine& line, std::string_view keyword, bool block) {
    if (line.keyword != keyword) line.Fail("unexpected element " + std::string(line.keyword));
    if (line.opens_block != block) line.Fail(block ? "block expected" : "no block expected");
  }

  void ReadDevice(const ModelLine& line) {
    Expect(line, "LD", true);
    Variable domain{.name = line.fields.size() > 1 ? line.Text(1) : ied_name_ + line.Text(0)};
    domain_of_instance_[line.Text(0)] = domain.name;
    while (const auto node = lines_.NextIn(line)) domain.children.push_back(ReadNode(*node, domain.name));
    model_.domains.push_back(std::move(domain));
  }

  Variable ReadNode(const ModelLine& line, const std::string& domain) {
    Expect(line, "LN", true);
    const mms::Name name{domain, line.Text(0)};
    ByConstraint content;
    while (const auto element = lines_.NextIn(line)) {
      if (element->keyword == "DO") {
        AddObject(*element, content, 0);
      } else if (element->keyword == "DS") {
        ReadDataSet(*element, name);
      } else if (element->keyword == "RC") {
        AddReportBlock(*element, name, content);
      } else {
        SkipControlBlock(*element, name);
      }
    }
    Variable node{.name = name.item};
    for (const std::string_view constraint : kConstraintOrder) {
      if (!content.contains(constraint)) continue;
      node.children.push_back(std::move(content[constraint]));
      node.children.back().name = constraint;
    }
    return node;
  }

  void AddObject(const ModelLine& line, ByConstraint& parent, int depth) {
    Expect(line, "DO", true);
    CheckFields(line, "sn");
    if (depth > kMaxDepth) line.Fail("nested too deeply");
    ByConstraint content;
    while (const auto element = lines_.NextIn(line)) {
      if (element->keyword == "DO") {
        AddObject(*element, content, depth + 1);
      } else {
        Variable attribute = ReadAttribute(*element, depth + 1);
        content[kConstraints[element->Number(3)]].children.push_back(std::move(attribute));
      }
    }
    for (auto& [constraint, object] : content) parent[constraint].children.push_back(Declare(line, std::move(object)));
  }

  Variable ReadAttribute(const ModelLine& line, int depth) {
    if (line.keyword != "DA") line.Fail("unexpected element " + std::string(line.keyword));
    CheckFields(line, "snnnnn");
    const std::uint32_t type = line.Number(2);
    if (type >= std::size(kTypes)) line.Fail("unknown attribute type");
    if (line.Number(3) >= kAttributeConstraints) line.Fail("invalid functional constraint");
    if (line.opens_block && type != kConstructed) line.Fail("no block expected");
    if (depth > kMaxDepth) line.Fail("nested too deeply");

    Variable attribute;
    if (type == kConstructed) {
      while (const auto child = lines_.NextIn(line)) attribute.children.push_back(ReadAttribute(*child, depth + 1));
    } else if (type == kPhysicalAddress) {
      attribute.children = {SimpleVariable("Addr", Kind::kOctets, 6), SimpleVariable("PRIORITY", Kind::kUnsigned, 8),
                            SimpleVariable("VID", Kind::kUnsigned, 16), SimpleVariable("APPID", Kind::kUnsigned, 16)};
    } else {
      attribute = SimpleVariable("", kTypes[type].kind, kTypes[type].size);
      if (line.value) attribute.value = InitialValue(line, type, attribute);
    }
    attribute.triggers = line.Number(4) << 1 & trigger::kOfAttributes;
    attribute.transient = line.Number(4) & kTransient;
    return Declare(line, std::move(attribute));
  }

  // Names the item, or the array of such items that the line asks for.
  Variable Declare(const ModelLine& line, Variable item) {
    const std::uint32_t count = line.Number(1);
    variables_ += 1 + (count == 0 ? 0 : count * CountVariables(item));
    if (variables_ > kMaxVariables) line.Fail("the model is too large");
    if (count != 0) {
      item = {.kind = Kind::kArray,
              .size = static_cast<std::int32_t>(count),
              .children = std::vector<Variable>(count, item)};
    }
    item.name = line.Text(0);
    return item;
  }

  void ReadDataSet(const ModelLine& line, const mms::Name& node) {
    Expect(line, "DS", true);
    while (const auto member = lines_.NextIn(line)) {
      Expect(*member, "DE", false);
      members_.push_back({*member, model_.data_sets.size()});
    }
    model_.data_sets.push_back({.name = {node.domain, node.item + "$" + line.Text(0)}});
  }

  void Resolve(const Member& member) {
    const ModelLine& line = member.line;
    DataSet& data_set = model_.data_sets[member.data_set];
    mms::VariableSpec spec{NameOf(line.Text(0))};
    spec.name.domain = spec.name.domain.empty() ? data_set.name.domain : domain_of_instance_[spec.name.domain];
    if (line.fields.size() > 1) spec.path.push_back({.type = mms::Selection::kIndex, .index = line.Number(1)});
    for (std::string rest = line.fields.size() > 2 ? line.Text(2) : ""; !rest.empty();) {
      spec.path.push_back({.type = mms::Selection::kComponent, .component = rest.substr(0, rest.find('$'))});
      rest.erase(0, spec.path.back().component.size() + 1);
    }
    Variable* variable = Select(model_.Find(spec.name), spec.path);
    if (!variable) line.Fail("unknown data set member " + line.Text(0));
    data_set.members.push_back(std::move(spec));
    data_set.variables.push_back(variable);
  }

  void AddReportBlock(const ModelLine& line, const mms::Name& node, ByConstraint& content) {
    Expect(line, "RC", false);
    const bool buffered = line.Number(2) != 0;
    const std::string_view constraint = buffered ? "BR" : "RP";
    Variable block = ReportBlock::Declare(line.Text(0), buffered, edition_);
    const auto set = [&](std::string_view component, Value value) { block.Find(component)->value = std::move(value); };

    const std::string own_name = ToText(node) + "$" + std::string(constraint) + "$" + block.name;
    set("RptID", Value::Visible(line.Text(1) == "-" ? own_name : line.Text(1)));
    if (line.Text(3) != "-") {
      reported_sets_.emplace_back(line, mms::Name{node.domain, node.item + "$" + line.Text(3)});
      set("DatSet", Value::Visible(ToText(reported_sets_.back().second)));
    }
    set("ConfRev", Value::Unsigned(line.Number(4)));
    set("TrgOps", Value::Bits(trigger::kSize, line.Number(5) << 1));
    set("OptFlds", Value::Bits(option::kSize, line.Number(6) << 1 & ~option::kSegmented));
    set("BufTm", Value::Unsigned(line.Number(7)));
    set("IntgPd", Value::Unsigned(line.Number(8)));
    content[constraint].children.push_back(std::move(block));
  }

  void SkipControlBlock(const ModelLine& line, const mms::Name& node) {
    const auto fields = kSkippedBlocks.find(line.keyword);
    if (fields == kSkippedBlocks.end() || (line.keyword == "SG" && node.item != "LLN0")) {
      line.Fail("unexpected element " + std::string(line.keyword));
    }
    CheckFields(line, fields->second);
    if (line.opens_block && line.keyword != "GC" && line.keyword != "SMVC") line.Fail("no block expected");
    while (const auto address = lines_.NextIn(line)) {
      Expect(*address, "PA", false);
      CheckFields(*address, "nnns");
    }
  }

  ModelLineReader lines_;
  Edition edition_;
  Model model_;
  std::string ied_name_;
  std::uint64_t variables_ = 0;

  // Names may be used before they are defined, so they are looked up at the end.
  std::map<std::string, std::string> domain_of_instance_;
  std::vector<Member> members_;
  std::vector<std::pair<ModelLine, mms::Name>> reported_sets_;
};

}  // namespace

Model ParseModel(std::string_view text, Edition edition) { return Parser(text, edition).Parse(); }

}  // namespace quorin::iec61850
