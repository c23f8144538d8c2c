// Decodes recorded conversations, given as lines of "<connection> <from client: 0 or 1> <hex>". Prints the number of
// confirmed and unconfirmed PDUs, or fails at the first bytes that are not understood.
#include <iostream>
#include <map>

#include "quorin/iec61850/association.hpp"
#include "quorin/iec61850/control.hpp"
#include "quorin/iec61850/report.hpp"

namespace quorin::iec61850 {
namespace {

// Goes up only after a PDU has been decoded to its end. An exception on the way leaves main before
// the print, so a recording that fails shows no number.
int decoded = 0;

// The decoded values are dropped, as decoding itself is the check. A service without a branch,
// such as the response to a name list request, passes undecoded and still counts.
void DecodeService(bool request, const ber::Element& service) {
  const ByteView content = service.content;
  if (service.tag == mms::kGetNameList && request) mms::DecodeNameListRequest(content);
  // Both directions share the tag but not the layout, so the direction picks the decoder. The
  // casts to void give both branches one type.
  if (service.tag == mms::kRead)
    request ? void(mms::DecodeReadRequest(content)) : void(mms::DecodeReadResponse(content));
  if (service.tag == mms::kWrite)
    request ? void(mms::DecodeTransfer(content)) : void(mms::DecodeWriteResponse(content));
  if (service.tag == mms::kGetVariableAccessAttributes) {
    request ? void(mms::DecodeTypeRequest(content)) : void(mms::DecodeTypeResponse(content));
  }
  if (service.tag == mms::kGetNamedVariableListAttributes) {
    request ? void(mms::DecodeMembersRequest(content)) : void(mms::DecodeMembersResponse(content));
  }
}

void DecodePdu(ByteView bytes) {
  const ber::Element pdu = ber::First(bytes);
  if (pdu.tag == mms::kUnconfirmed) {
    const mms::Transfer report = mms::DecodeInformationReport(pdu.content).value();
    // A message that names no list is decoded as the termination of a command instead.
    report.access.list ? void(DecodeReport(report.values)) : void(DecodeTermination(report));
  } else if (pdu.tag == mms::kConfirmedError) {
    mms::DecodeFailedInvokeId(pdu.content).value();
  } else if (pdu.tag == mms::kConfirmedRequest || pdu.tag == mms::kConfirmedResponse) {
    DecodeService(pdu.tag == mms::kConfirmedRequest, mms::DecodeConfirmed(pdu.content).service);
  } else {
    return;
  }
  ++decoded;
}

struct Conversation : Wire {
  Conversation() { client.Call(std::nullopt); }

  void Send(ByteView) override {}
  bool Congested() const override { return false; }
  void Close(const std::string& reason) override {
    // A reason that starts this way counts as an ordinary end of the conversation; any other one
    // stops the replay.
    if (!reason.starts_with("Association ")) throw std::runtime_error(reason);
  }

  Association client{*this, {.pdu = DecodePdu}};
  Association server{*this, {.authenticate = [](const auto&) { return true; }, .pdu = DecodePdu}};
};

}  // namespace
}  // namespace quorin::iec61850

int main() {
  std::map<int, quorin::iec61850::Conversation> conversations;
  int number = 0;
  bool from_client = false;
  for (std::string hex; std::cin >> number >> from_client >> hex;) {
    // The first line of a connection creates its conversation. Map nodes never move, which matters
    // because both associations refer to their conversation. Bytes from the client are fed to the
    // server side, and the other way round.
    auto& conversation = conversations[number];
    (from_client ? conversation.server : conversation.client).Receive(quorin::FromHex(hex));
  }
  std::cout << quorin::iec61850::decoded << "\n";
}
