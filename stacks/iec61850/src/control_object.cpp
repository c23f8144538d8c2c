#include "control_object.hpp"

#include <utility>

namespace quorin::iec61850 {
namespace {

std::int64_t Setting(const Variable* configuration, std::string_view name) {
  const Variable* setting = configuration ? configuration->Find(name) : nullptr;
  return setting ? setting->value.AsInteger().value_or(0) : 0;
}

}  // namespace

ControlObject::ControlObject(const Variable& object, const Variable* configuration, Clock& clock,
                             ServerListener& listener)
    : object_(object), clock_(clock), listener_(listener) {
  if (const std::int64_t model = Setting(configuration, "ctlModel"); model >= 1 && model <= 4) {
    model_ = static_cast<ControlModel>(model);
  }
  if (const std::int64_t time = Setting(configuration, "sboTimeout"); time > 0 && time >> 32 == 0) {
    selection_time_ = Millis(time);
  }
}

Value ControlObject::Select(Peer& peer) {
  const bool selected = model_ == ControlModel::kSelectNormal && listener_.CheckControl(object_) && !Select(peer, {});
  return Value::Visible(selected ? ToText(NameOf(object_)) : "");
}

WriteError ControlObject::Write(const Variable& service, const Value& value, Peer& peer) {
  const bool operate = service.name == "Oper";
  const bool cancel = service.name == "Cancel";
  const bool select = service.name == "SBOw" && model_ == ControlModel::kSelectEnhanced;
  if (model_ == ControlModel::kStatusOnly || !(operate || cancel || select)) return AccessError::kDenied;
  if (const WriteError error = CheckValue(value, service)) return error;
  if (!cancel && !listener_.CheckControl(object_)) return AccessError::kUndefined;
  const ControlRequest request = ReadControlRequest(value, service);
  // There is no time-activated control, and carrying the command out now would be wrong.
  if (!cancel && request.operate_time_ms > clock_.UtcMs()) return AccessError::kInvalidValue;

  const auto refusal = operate ? Operate(peer, request, value) : cancel ? Cancel(peer) : Select(peer, request);
  if (!refusal) return std::nullopt;
  peer.association.Send(EncodeRefusal(NameOf(service), request, *refusal));
  return AccessError::kDenied;
}

std::optional<AddCause> ControlObject::Obstacle(const Peer& peer) {
  if (state_ == State::kSelected && clock_.Steady() >= selection_end_) state_ = State::kIdle;
  if (state_ == State::kExecuting || state_ == State::kDone) return AddCause::kAlreadyInExecution;
  if (state_ == State::kSelected && peer_ != &peer) return AddCause::kLockedByOtherClient;
  return std::nullopt;
}

std::optional<AddCause> ControlObject::Select(Peer& peer, ControlRequest request) {
  if (const auto obstacle = Obstacle(peer)) return obstacle;
  if (state_ == State::kSelected) return AddCause::kObjectAlreadySelected;
  state_ = State::kSelected;
  peer_ = &peer;
  selection_end_ = clock_.Steady() + selection_time_;
  request_ = std::move(request);
  return std::nullopt;
}

std::optional<AddCause> ControlObject::Operate(Peer& peer, const ControlRequest& request, const Value& written) {
  if (const auto obstacle = Obstacle(peer)) return obstacle;
  // The selection is used up, whatever becomes of the operate.
  const bool selected = std::exchange(state_, State::kIdle) == State::kSelected;
  if (!selected && (model_ == ControlModel::kSelectNormal || model_ == ControlModel::kSelectEnhanced)) {
    return AddCause::kObjectNotSelected;
  }
  if (model_ == ControlModel::kSelectEnhanced && request != request_) return AddCause::kInconsistentParameters;

  const ServerListener::Outcome outcome = listener_.Operate(object_, request);
  if (outcome.state == ServerListener::Outcome::kRefused) return outcome.cause;
  state_ = outcome.state == ServerListener::Outcome::kDone ? State::kDone : State::kExecuting;
  peer_ = &peer;
  request_ = request;
  written_ = written;
  return std::nullopt;
}

std::optional<AddCause> ControlObject::Cancel(const Peer& peer) {
  if (const auto obstacle = Obstacle(peer)) return obstacle;
  if (std::exchange(state_, State::kIdle) != State::kSelected) return AddCause::kObjectNotSelected;
  return std::nullopt;
}

void ControlObject::Finish(std::optional<AddCause> failure) {
  if (state_ != State::kExecuting && state_ != State::kDone) return;
  state_ = State::kIdle;
  if (!peer_ || !IsEnhanced(model_)) return;
  peer_->association.Send(EncodeTermination(NameOf(*object_.Find("Oper")), written_, request_, failure));
}

void ControlObject::FinishIfDone() {
  if (state_ == State::kDone) Finish(std::nullopt);
}

void ControlObject::Forget(const Peer& peer) {
  if (peer_ != &peer) return;
  peer_ = nullptr;
  if (state_ != State::kExecuting) state_ = State::kIdle;
}

}  // namespace quorin::iec61850
