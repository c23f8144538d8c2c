#include "quorin/iec61850/association.hpp"

#include "acse.hpp"
#include "presentation.hpp"
#include "quorin/iec61850/mms.hpp"
#include "session.hpp"

namespace quorin::iec61850 {

void Association::Call(std::optional<std::string> password) {
  password_ = std::move(password);
  acse_context_ = presentation::kAcseContext;
  mms_context_ = presentation::kMmsContext;
  state_ = State::kAwaitTransportConfirm;
  wire_.Send(transport_.ConnectRequest());
}

void Association::Receive(ByteView bytes) {
  if (state_ == State::kClosed) return;
  try {
    transport_.Feed(bytes);
    while (state_ != State::kClosed) {
      const auto message = transport_.Next();
      if (!message) break;
      OnMessage(*message);
    }
  } catch (const DecodeError& error) {
    Close(error.what());
  }
}

void Association::Send(ByteView pdu) {
  if (open()) wire_.Send(transport_.Data(session::Data(presentation::Data(mms_context_, pdu))));
}

void Association::Close(const std::string& reason) {
  if (state_ == State::kClosed) return;
  state_ = State::kClosed;
  wire_.Close(reason);
}

void Association::OnMessage(const Transport::Message& message) {
  using Kind = Transport::Kind;
  if (message.kind == Kind::kDisconnect) {
    Close("Disconnected by the peer");
  } else if (message.kind == Kind::kConnectRequest && state_ == State::kAwaitTransportRequest) {
    wire_.Send(transport_.ConnectConfirm());
    state_ = State::kAwaitConnect;
  } else if (message.kind == Kind::kConnectConfirm && state_ == State::kAwaitTransportConfirm) {
    SendConnect();
  } else if (message.kind == Kind::kData && state_ == State::kAwaitConnect) {
    OnConnect(message.data);
  } else if (message.kind == Kind::kData && (state_ == State::kAwaitAccept || open())) {
    OnSessionUnit(message.data);
  } else {
    throw DecodeError("Transport unit out of sequence");
  }
}

void Association::OnSessionUnit(ByteView bytes) {
  using session::Kind;
  const session::Unit unit = session::Decode(bytes);
  if (unit.kind == Kind::kData && open()) {
    const presentation::Payload payload = presentation::DecodeData(unit.user_data);
    if (payload.context != mms_context_) throw DecodeError("Data in an unknown presentation context");
    handlers_.pdu(payload.data);
  } else if (unit.kind == Kind::kAccept && !open()) {
    OnAccept(unit.user_data);
  } else if (unit.kind == Kind::kFinish && open()) {
    wire_.Send(transport_.Data(session::Disconnect(presentation::Data(acse_context_, acse::EncodeReleaseResponse()))));
    Close("Association released");
  } else if (unit.kind == Kind::kRefuse) {
    Close("Association rejected");
  } else if (unit.kind == Kind::kAbort || unit.kind == Kind::kDisconnect) {
    Close("Association aborted");
  } else {
    throw DecodeError("Session unit out of sequence");
  }
}

void Association::SendConnect() {
  const Bytes initiate = mms::EncodeInitiate(mms::kInitiateRequest, {});
  const Bytes request = acse::EncodeRequest({password_, initiate}, mms_context_);
  wire_.Send(transport_.Data(session::Connect(presentation::Connect(request))));
  state_ = State::kAwaitAccept;
}

void Association::OnConnect(ByteView bytes) {
  const session::Unit connect = session::Decode(bytes);
  if (connect.kind != session::Kind::kConnect) throw DecodeError("Session unit out of sequence");
  const presentation::Proposal proposal = presentation::DecodeConnect(connect.user_data);
  const acse::Request request = acse::DecodeRequest(proposal.acse_request);
  if (!handlers_.authenticate(request.password)) return Close("Authentication failed");

  const mms::Limits limits = mms::Negotiate(mms::kInitiateRequest, request.initiate);
  acse_context_ = proposal.acse_context;
  mms_context_ = proposal.mms_context;
  max_pdu_size_ = limits.pdu_size;
  const Bytes response = acse::EncodeAcceptance(mms::EncodeInitiate(mms::kInitiateResponse, limits), mms_context_);
  wire_.Send(transport_.Data(session::Accept(connect, presentation::Accept(proposal, response))));
  Open();
}

void Association::OnAccept(ByteView user_data) {
  const auto response = acse::DecodeResponse(presentation::DecodeAccept(user_data));
  if (!response) return Close("Association rejected");
  max_pdu_size_ = mms::Negotiate(mms::kInitiateResponse, *response).pdu_size;
  Open();
}

void Association::Open() {
  state_ = State::kOpen;
  if (handlers_.opened) handlers_.opened();
}

}  // namespace quorin::iec61850
