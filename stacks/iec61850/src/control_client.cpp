#include "quorin/iec61850/control_client.hpp"

#include "quorin/iec61850/model.hpp"

namespace quorin::iec61850 {
namespace {

constexpr std::size_t kMaxIdentification = 64;

bool Accepted(const std::optional<std::vector<WriteError>>& errors) { return errors && !errors->front(); }

}  // namespace

ControlClient::ControlClient(Client& client, std::string reference, const Origin& origin,
                             Client::TerminationHandler on_termination)
    : client_(client),
      reference_(std::move(reference)),
      origin_(Value::Structure({Value::Integer(origin.category),
                                Value::Octets(AsBytes(origin.identification.substr(0, kMaxIdentification)))})),
      on_termination_(std::move(on_termination)) {}

void ControlClient::Open(std::function<void(bool)> done) {
  client_.Read(NameOf(reference_ + ".ctlModel", "CF"), [this, done](const std::optional<Value>& model) {
    if (!model) return done(false);
    client_.GetType(NameOf(reference_, "CO"), [this, done](std::optional<Variable> type) {
      if (type && type->Find("Oper")) type_ = std::move(type);
      done(open());
    });
  });
}

void ControlClient::Command(ControlModel model, const Value& value, std::function<void(Result)> done) {
  const ControlRequest request{.value = value, .origin = origin_, .number = Value::Unsigned(++number_)};
  // Checked before the select, which would otherwise leave the object blocked.
  if (!Shape("Oper", request)) return done(Result::kValueDoesNotFit);

  const auto after_select = [this, request, done](bool selected) {
    selected ? Operate(request, done) : done(Result::kSelectFailed);
  };
  if (model == ControlModel::kSelectNormal) {
    client_.Read(Service("SBO"), [after_select](const std::optional<Value>& answer) {
      after_select(answer && answer->kind() == Kind::kVisibleString && !answer->content().empty());
    });
  } else if (model != ControlModel::kSelectEnhanced) {
    Operate(request, done);
  } else if (const auto select = Shape("SBOw", request)) {
    client_.Write({{.variables = {{Service("SBOw")}}}, {*select}},
                  [after_select](const auto& errors) { after_select(Accepted(errors)); });
  } else {
    done(Result::kSelectFailed);
  }
}

void ControlClient::Operate(const ControlRequest& request, std::function<void(Result)> done) {
  // Several of us may stand for one object. The termination belongs to the last whose operate was not refused.
  const auto previous = client_.ExpectTerminations(Service("Oper"), on_termination_);
  client_.Write({{.variables = {{Service("Oper")}}}, {*Shape("Oper", request)}},
                [this, previous, done = std::move(done)](const auto& errors) {
                  if (errors && !Accepted(errors)) client_.ExpectTerminations(Service("Oper"), previous);
                  done(Accepted(errors) ? Result::kOperated : Result::kOperateFailed);
                });
}

mms::Name ControlClient::Service(const char* name) const { return NameOf(reference_ + "." + name, "CO"); }

std::optional<Value> ControlClient::Shape(const char* service, const ControlRequest& request) const {
  const Variable* type = type_->Find(service);
  return type ? ShapeControlRequest(request, client_.UtcMs(), *type) : std::nullopt;
}

}  // namespace quorin::iec61850
