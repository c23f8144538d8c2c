#include "quorin/iec61850/control.hpp"

#include <algorithm>

#include "quorin/iec61850/model.hpp"

namespace quorin::iec61850 {
namespace {

const mms::Name kLastApplError{"", "LastApplError"};
constexpr std::size_t kAddCauseField = 4;
// "Unknown". Some clients take "no error" for success, whatever the additional cause says.
constexpr int kErrorCode = 1;

Value LastApplError(const mms::Name& service, const ControlRequest& request, AddCause cause) {
  return Value::Structure({Value::Visible(ToText(service)), Value::Integer(kErrorCode), request.origin, request.number,
                           Value::Integer(static_cast<int>(cause))});
}

// Only the width of a number may be adapted: any other conversion would send another command than was asked for.
std::optional<Value> ShapeControlValue(const Value& value, const Variable& type) {
  if (value.kind() == Kind::kFloat && type.kind == Kind::kStructure && !type.children.empty()) {
    std::vector<Value> analogue;
    for (const Variable& form : type.children) {
      const auto number = form.name == "f" || form.name == "i" ? Convert(value, form) : std::nullopt;
      if (!number) return std::nullopt;
      analogue.push_back(*number);
    }
    return Value::Structure(std::move(analogue));
  }
  const bool same_kind = value.kind() == type.kind || (value.kind() == Kind::kInteger && type.kind == Kind::kUnsigned);
  return same_kind ? Convert(value, type) : std::nullopt;
}

std::optional<Value> ShapeField(const ControlRequest& request, std::uint64_t now_ms, const Variable& field) {
  if (field.name == "ctlVal" || field.name == "setMag") return ShapeControlValue(request.value, field);
  if (field.name == "operTm") return Convert(Value::UtcTime(request.operate_time_ms), field);
  if (field.name == "origin") return request.origin;
  if (field.name == "ctlNum") return request.number;
  if (field.name == "T") return Convert(Value::UtcTime(now_ms), field);
  if (field.name == "Test") return Value::Boolean(request.test);
  if (field.name == "Check") return Value::Bits(2, request.check);
  return std::nullopt;
}

}  // namespace

ControlRequest ReadControlRequest(const Value& written, const Variable& type) {
  ControlRequest request{.origin = Value::Structure({Value::Integer(0), Value::Octets({})}),
                         .number = Value::Unsigned(0)};
  for (std::size_t i = 0; i < type.children.size(); ++i) {
    const std::string& name = type.children[i].name;
    const Value& field = written.items()[i];
    if (name == "ctlVal" || name == "setMag") request.value = field;
    if (name == "operTm") request.operate_time_ms = field.AsEpochMs().value_or(0);
    if (name == "origin") request.origin = field;
    if (name == "ctlNum") request.number = field;
    if (name == "Test") request.test = field.AsBoolean().value_or(false);
    if (name == "Check") request.check = field.AsBits().value_or(0);
  }
  return request;
}

std::optional<Value> ShapeControlRequest(const ControlRequest& request, std::uint64_t now_ms, const Variable& type) {
  if (type.kind != Kind::kStructure) return std::nullopt;
  std::vector<Value> fields;
  for (const Variable& field : type.children) {
    auto value = ShapeField(request, now_ms, field);
    if (!value) return std::nullopt;
    fields.push_back(std::move(*value));
  }
  return Value::Structure(std::move(fields));
}

Bytes EncodeRefusal(const mms::Name& service, const ControlRequest& request, AddCause cause) {
  return mms::EncodeInformationReport({.variables = {{kLastApplError}}},
                                      EncodeValues({LastApplError(service, request, cause)}));
}

Bytes EncodeTermination(const mms::Name& service, const Value& written, const ControlRequest& request,
                        std::optional<AddCause> failure) {
  if (!failure) return mms::EncodeInformationReport({.variables = {{service}}}, EncodeValues({written}));
  return mms::EncodeInformationReport({.variables = {{kLastApplError}, {service}}},
                                      EncodeValues({LastApplError(service, request, *failure), written}));
}

std::optional<Termination> DecodeTermination(const mms::Transfer& report) {
  Termination termination;
  for (std::size_t i = 0; i < report.access.variables.size(); ++i) {
    const mms::Name& name = report.access.variables[i].name;
    if (name.item.ends_with("$Oper")) termination.service = name;
    if (name != kLastApplError) continue;
    // Its presence makes the termination negative: servers do send it with the error code 0.
    const std::vector<Value>& fields = report.values[i].items();
    const std::int64_t cause = fields.size() > kAddCauseField ? fields[kAddCauseField].AsInteger().value_or(0) : 0;
    termination.failure = static_cast<AddCause>(std::clamp<std::int64_t>(cause, 0, 127));
  }
  if (termination.service.item.empty()) return std::nullopt;
  return termination;
}

}  // namespace quorin::iec61850
