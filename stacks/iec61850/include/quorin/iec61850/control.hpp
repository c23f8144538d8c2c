#pragma once

#include "quorin/iec61850/mms.hpp"

// What client and server share of the IEC 61850 control services.
namespace quorin::iec61850 {

enum class ControlModel {
  kStatusOnly = 0,
  kDirectNormal = 1,
  kSelectNormal = 2,
  kDirectEnhanced = 3,
  kSelectEnhanced = 4,
};

// Whether an operate is followed by a termination.
inline bool IsEnhanced(ControlModel model) {
  return model == ControlModel::kDirectEnhanced || model == ControlModel::kSelectEnhanced;
}

// Why a control failed. These are the causes that we send; a peer may send any of 0 to 27.
enum class AddCause {
  kUnknown = 0,
  kNotSupported = 1,
  kBlockedByMode = 8,
  kAlreadyInExecution = 12,
  kTimeLimitOver = 16,
  kObjectNotSelected = 18,
  kObjectAlreadySelected = 19,
  kInconsistentParameters = 26,
  kLockedByOtherClient = 27,
};

// The fields of an Oper, SBOw or Cancel that matter to us.
struct ControlRequest {
  Value value;
  std::uint64_t operate_time_ms = 0;
  Value origin;
  Value number;
  bool test = false;
  std::uint32_t check = 0;

  bool operator==(const ControlRequest&) const = default;
};

// The value must have passed CheckValue against the type.
ControlRequest ReadControlRequest(const Value& written, const Variable& type);

// The request in the shape that the server's type asks for; nothing when the control value has no place in it.
std::optional<Value> ShapeControlRequest(const ControlRequest& request, std::uint64_t now_ms, const Variable& type);

// Whole PDUs. `service` names the Oper, SBOw or Cancel that was written.
Bytes EncodeRefusal(const mms::Name& service, const ControlRequest& request, AddCause cause);
Bytes EncodeTermination(const mms::Name& service, const Value& written, const ControlRequest& request,
                        std::optional<AddCause> failure);

struct Termination {
  mms::Name service;
  std::optional<AddCause> failure;
};

// Nothing when the report is no command termination.
std::optional<Termination> DecodeTermination(const mms::Transfer& report);

}  // namespace quorin::iec61850
