#pragma once

#include "quorin/dlms/association.hpp"
#include "quorin/dlms/reply.hpp"

namespace quorin::dlms {

// A DLMS/COSEM client without any input or output: it makes the frames of each request and is given the bytes that
// come back. Requests count sequence numbers, so each must be sent before the next is made. What cannot be asked, or
// is refused, throws Error.
class Client {
 public:
  using Frames = std::vector<Message>;

  explicit Client(Settings settings);

  const Settings& settings() const { return settings_; }

  // Takes effect with the next association.
  void Configure(Settings settings);

  Message SnrmRequest() { return link_.ConnectRequest(); }
  Frames AarqRequest(ByteView challenge) { return link_.Send(EncodeAarq(settings_, challenge)); }
  void ParseAare(ByteView apdu);
  Frames ProofRequest(ByteView proof);
  Frames ReleaseRequest();
  Message DisconnectRequest() { return link_.DisconnectRequest(); }

  Frames ObjectListRequest();
  Frames ReadRequest(std::span<const Target> targets);
  Frames ReadRequest(Target target, const Selection& selection);
  Frames WriteRequest(std::span<const Target> targets);
  Frames MethodRequest(Target method, const Value& parameter);
  Frames AccessRequest(std::span<const AccessItem> items);

  // Asks for what `reply.more` says is pending.
  Message ReceiverReady(const Reply& reply);

  // Consumes the buffer until the last frame sent has its answer, and gives a result code: kIncomplete when it needs
  // more bytes. APDUs that are no answer are added to `notifications`.
  int Receive(Bytes& buffer, Reply& reply, std::vector<Bytes>& notifications);

  // How many attributes one request may name.
  std::size_t ListLimit() const;

  Association association;
  Objects objects;
  std::uint32_t invocation_counter = 0;

 private:
  Frames Request(Message apdu, bool list = false);

  Settings settings_;
  Link link_;
  bool associated_ = false;
  bool list_requested_ = false;
};

}  // namespace quorin::dlms
