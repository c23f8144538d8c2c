/*
 * Cuts the input into pieces and gives each to the decoders and to two clients, one for HDLC and
 * one for the wrapper. The clients, the reply and the notifications live as long as the input, so
 * a later piece meets whatever state the earlier ones left.
 */
#include "quorin/dlms/client.hpp"
#include "quorin/dlms/error.hpp"

// Pieces behind a control and a length byte. Each is tried as an APDU, as line noise and inside a good frame.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorin;
  using namespace quorin::dlms;
  // The comma drops what a step returns, so steps of different types all end in kOk.
  const auto attempt = [](auto step) { CodeOf([&] { return step(), kOk; }); };
  Client hdlc_client({}), wrapper_client({.interface = Interface::kWrapper});
  hdlc_client.SnrmRequest();
  Reply reply;
  std::vector<Bytes> notifications;
  for (ByteReader in({data, size}); in.remaining() >= 2;) {
    const std::uint8_t control = in.U8();
    const std::size_t length = in.U8();
    // A length beyond the input is cut: 200 with 5 bytes left gives a piece of 5.
    const Bytes piece = ToBytes(in.Take(std::min(length, in.remaining())));
    const bool flag = control & 1;
    Object object{flag ? kRegister : kProfileGeneric};
    AccessItem item[] = {{AccessItem::kGet, {&object, 3}}};
    attempt([&] { reply.Add(piece, flag); });
    attempt([&] { DecodeAare(piece, flag); });
    attempt([&] { DecodeObjectList(piece, flag); });
    attempt([&] { DecodeAccessResponse(piece, item); });
    attempt([&] { NotificationToXml(piece); });
    attempt([&] { ParseNumber(DecodeValue(piece).Text()); });
    for (Bytes bytes : {piece, hdlc::Encode({{16}, {1}, control, (length & 1) != 0, piece})}) {
      // Copied before the first Receive, so the second client gets the bytes unchanged whatever
      // the first does to its buffer.
      Bytes copy = bytes;
      hdlc_client.Receive(bytes, reply, notifications);
      wrapper_client.Receive(copy, reply, notifications);
    }
  }
  return 0;
}
