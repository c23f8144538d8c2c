#pragma once

#include "quorin/iec61850/server.hpp"

namespace quorin::iec61850 {

// The state of one controllable data object in a server: idle, selected by a client, or executing.
class ControlObject {
 public:
  // `object` and `configuration` are the data object under CO and under CF; the latter may be null.
  ControlObject(const Variable& object, const Variable* configuration, Clock& clock, ServerListener& listener);

  // The answer to a read of SBO.
  Value Select(Peer& peer);
  // A write of Oper, SBOw or Cancel.
  WriteError Write(const Variable& service, const Value& value, Peer& peer);

  void Finish(std::optional<AddCause> failure);
  // Ends an operate that the listener had done at once. It waits for this so as to follow the write's response.
  void FinishIfDone();
  void Forget(const Peer& peer);

 private:
  enum class State { kIdle, kSelected, kExecuting, kDone };

  // Each of these gives the cause when it refuses.
  std::optional<AddCause> Select(Peer& peer, ControlRequest request);
  std::optional<AddCause> Operate(Peer& peer, const ControlRequest& request, const Value& written);
  std::optional<AddCause> Cancel(const Peer& peer);
  std::optional<AddCause> Obstacle(const Peer& peer);

  const Variable& object_;
  Clock& clock_;
  ServerListener& listener_;
  ControlModel model_ = ControlModel::kStatusOnly;
  Millis selection_time_{15'000};

  State state_ = State::kIdle;
  Peer* peer_ = nullptr;  // who selected or operated; null once it has gone
  Millis selection_end_{};
  ControlRequest request_;
  Value written_;
};

}  // namespace quorin::iec61850
