#pragma once

#include <functional>

#include "quorin/iec61850/environment.hpp"
#include "quorin/iec61850/transport.hpp"

namespace quorin::iec61850 {

// One MMS association, at either end: it goes through the handshakes of all layers and then carries PDUs.
class Association {
 public:
  struct Handlers {
    // Whether to accept a caller with this password. Only the called end has it.
    std::function<bool(const std::optional<std::string>&)> authenticate;
    std::function<void()> opened;
    // A DecodeError out of it closes the connection, like a fault in any layer below.
    std::function<void(ByteView)> pdu;
  };

  Association(Wire& wire, Handlers handlers) : wire_(wire), handlers_(std::move(handlers)) {}

  // Makes this the calling end. Without it the association waits to be called.
  void Call(std::optional<std::string> password);

  void Receive(ByteView bytes);
  void Send(ByteView pdu);
  void Close(const std::string& reason);

  bool open() const { return state_ == State::kOpen; }
  bool ready_to_send() const { return open() && !wire_.Congested(); }
  std::size_t max_pdu_size() const { return max_pdu_size_; }

 private:
  enum class State { kAwaitTransportRequest, kAwaitTransportConfirm, kAwaitConnect, kAwaitAccept, kOpen, kClosed };

  void OnMessage(const Transport::Message& message);
  void OnSessionUnit(ByteView bytes);
  void SendConnect();
  void OnConnect(ByteView bytes);
  void OnAccept(ByteView user_data);
  void Open();

  Wire& wire_;
  Handlers handlers_;
  Transport transport_;
  State state_ = State::kAwaitTransportRequest;
  std::optional<std::string> password_;
  std::uint32_t acse_context_ = 0;
  std::uint32_t mms_context_ = 0;
  std::size_t max_pdu_size_ = 0;
};

}  // namespace quorin::iec61850
