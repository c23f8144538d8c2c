/*
 * Turns requests into link messages and received bytes into replies. New requests pass through
 * Request, which checks them against the PDU size of the association and notes whether a list was
 * asked for. Receive hands that note to the reply, so one exchange has to be finished before the
 * next request is made.
 */
#include "quorin/dlms/client.hpp"

#include <algorithm>

#include "quorin/dlms/error.hpp"

namespace quorin::dlms {

// link_ is built from settings_, as the parameter has been moved from by then. settings_ must
// therefore be declared before link_.
Client::Client(Settings settings)
    : settings_(std::move(settings)), link_(settings_.interface, settings_.client_address, settings_.server_address) {}

void Client::Configure(Settings settings) {
  settings_ = std::move(settings);
  link_ = Link(settings_.interface, settings_.client_address, settings_.server_address);
  associated_ = false;
}

void Client::ParseAare(ByteView apdu) {
  association = DecodeAare(apdu, settings_.logical_names);
  associated_ = true;
}

Client::Frames Client::ProofRequest(ByteView proof) {
  Object object = CurrentAssociation(settings_.logical_names);
  const int reply_to_challenge = settings_.logical_names ? 1 : 8;
  Message apdu{EncodeMethod(settings_.logical_names, {&object, reply_to_challenge}, Value::Octets(proof))};
  // The proof is the tail of the APDU: with 16 bytes of proof in an APDU of 30, the secret starts
  // at 14.
  apdu.secret_at = apdu.bytes.size() - proof.size();
  return Request(std::move(apdu));
}

Client::Frames Client::ReleaseRequest() {
  // Clearing the flag here makes a second call return no frames.
  if (!std::exchange(associated_, false)) return {};
  return Request({{0x62, 0x03, 0x80, 0x01, 0x00}});
}

Client::Frames Client::ObjectListRequest() {
  Object object = CurrentAssociation(settings_.logical_names);
  const Target list[] = {{&object, 2}};
  return ReadRequest(list);
}

Client::Frames Client::ReadRequest(std::span<const Target> targets) {
  return Request({EncodeRead(settings_.logical_names, targets)}, targets.size() != 1);
}

Client::Frames Client::ReadRequest(Target target, const Selection& selection) {
  return Request({EncodeRead(settings_.logical_names, target, selection)});
}

Client::Frames Client::WriteRequest(std::span<const Target> targets) {
  return Request({EncodeWrite(settings_.logical_names, targets)});
}

Client::Frames Client::MethodRequest(Target method, const Value& parameter) {
  return Request({EncodeMethod(settings_.logical_names, method, parameter)});
}

Client::Frames Client::AccessRequest(std::span<const AccessItem> items) { return Request({EncodeAccess(items)}); }

Message Client::ReceiverReady(const Reply& reply) {
  if (reply.more == Reply::More::kFrame) return link_.ReceiverReady();
  // Goes past Request, so that list_requested_ still holds for the blocks to come.
  return link_.Send({EncodeNextBlock(settings_.logical_names, reply.block_number())}).front();
}

int Client::Receive(Bytes& buffer, Reply& reply, std::vector<Bytes>& notifications) {
  using Event = Link::Event;
  return CodeOf([&] {
    while (true) {
      Event event = link_.Receive(buffer);
      if (event.kind == Event::kNothing) return kIncomplete;
      if (event.kind == Event::kRejected) return kRejected;
      if (event.kind == Event::kDisconnected) return kDisconnectedMode;
      // A notification may arrive in place of the answer. It is set aside and the wait goes on.
      if (event.kind == Event::kUnsolicited || IsNotification(event.apdu)) {
        notifications.push_back(std::move(event.apdu));
        continue;
      }
      reply.more = event.kind == Event::kMore ? Reply::More::kFrame : Reply::More::kNothing;
      if (event.kind == Event::kApdu) reply.Add(event.apdu, list_requested_);
      return kOk;
    }
  });
}

std::size_t Client::ListLimit() const {
  // Many meters take no more than ten, whatever their PDU size.
  constexpr std::size_t kHeader = 12, kPerItem = 11, kMostItems = 10;
  // A PDU of 128 bytes gives (128 - 12) / 11 = 10 items and one of 65 gives 4. The inner maximum
  // keeps the unsigned subtraction from wrapping, and even a tiny PDU size yields 1.
  return std::clamp<std::size_t>((std::max(association.max_pdu_size, kHeader) - kHeader) / kPerItem, 1, kMostItems);
}

Client::Frames Client::Request(Message apdu, bool list) {
  // Thrown before link_ is touched, so a request that is too large uses up no sequence number.
  if (apdu.bytes.size() > association.max_pdu_size) throw Error(kInvalidParameter);
  list_requested_ = list;
  return link_.Send(apdu);
}

}  // namespace quorin::dlms
