#include "quorin/iec10x/iec101_telegram.hpp"

#include "names.hpp"
#include "quorin/bytes/checksum.hpp"

namespace quorin::iec101 {
namespace {

namespace ft12 = iec10x::ft12;

// What lies between the frame's header and its check sum and stop octet.
ByteReader CheckedBody(ByteView frame, std::size_t header_length) {
  ByteReader in(frame);
  in.Skip(header_length);
  const ByteView body = in.Take(in.remaining() - 2);
  if (checksum::Sum8(body) != in.U8()) throw DecodeError("Invalid checksum");
  return ByteReader(body);
}

std::size_t AddressSize(const Telegram& telegram) { return telegram.link_address_size == 1 ? 1 : 2; }

}  // namespace

void Telegram::ReadFrame(ByteView frame) {
  if (frame.empty()) throw DecodeError("Frame is empty");
  start = frame.front();
  switch (start) {
    case FRAME_START_FIXED:
      return ReadFixedFrame(frame);
    case FRAME_START_VARIABLE:
      return ReadVariableFrame(frame);
    case FRAME_SINGLE_ACK:
    case FRAME_SINGLE_NACK:
      control = (control & 0xF0) |
                ResponseControlField::Make(start == FRAME_SINGLE_ACK ? FunctionResponse::ACK : FunctionResponse::NACK);
      return;
    default:
      throw DecodeError("Invalid start of frame");
  }
}

void Telegram::ReadFixedFrame(ByteView frame) {
  if (frame.size() < AddressSize(*this) + 4) throw DecodeError("Incomplete data");
  ByteReader in = CheckedBody(frame, 1);
  ReadLinkFields(in);
}

void Telegram::ReadVariableFrame(ByteView frame) {
  if (frame.size() < 3) throw DecodeError("Incomplete header");
  if (frame[1] != frame[2]) throw DecodeError("Invalid length");
  if (frame.size() != frame[1] + ft12::kVariableOverhead) throw DecodeError("Incorrect telegram length");
  ByteReader in = CheckedBody(frame, ft12::kVariableHeader);
  ReadLinkFields(in);
  const std::size_t count = ReadHeader(in);
  if (!ReadObjects(in, count)) {
    throw DecodeError("Failed to read information objects (type " + std::to_string(static_cast<int>(type)) + ")");
  }
}

void Telegram::ReadLinkFields(ByteReader& in) {
  control = in.U8();
  link_address = static_cast<std::uint16_t>(in.UintLe(AddressSize(*this)));
}

ByteWriter Telegram::WriteLinkFields() const {
  ByteWriter out;
  out.U8(control).UintLe(link_address, AddressSize(*this));
  return out;
}

Bytes Telegram::MakeFixedFrame() const { return ft12::FixedFrame(WriteLinkFields().bytes()); }

Bytes Telegram::MakeVariableFrame() const {
  std::vector<Bytes> encoded;
  for (const auto& object : objects) encoded.push_back(object.Create());
  return MakeVariableFrame(encoded);
}

Bytes Telegram::MakeVariableFrame(const std::vector<Bytes>& encoded_objects) const {
  ByteWriter body = WriteLinkFields();
  WriteHeader(body, encoded_objects.size());
  for (const Bytes& object : encoded_objects) body.Append(object);
  return ft12::VariableFrame(body.bytes());
}

std::ostream& operator<<(std::ostream& out, FunctionRequest function) {
  static constexpr iec10x::Name kNames[] = {{0, "Reset link"},       {1, "Reset user"},      {3, "Send data (ACK)"},
                                            {4, "Send data"},        {8, "Request access"},  {9, "Request link status"},
                                            {10, "Class 1 request"}, {11, "Class 2 request"}};
  return iec10x::PrintName(out, function, kNames);
}

std::ostream& operator<<(std::ostream& out, FunctionResponse function) {
  static constexpr iec10x::Name kNames[] = {
      {0, "ACK"}, {1, "NACK"}, {8, "User data"}, {9, "No data"}, {11, "Link status"}};
  return iec10x::PrintName(out, function, kNames);
}

std::ostream& operator<<(std::ostream& out, RequestControlField control) {
  return out << control.function() << " [PRM:" << control.prm() << ",FCV:" << control.fcv() << ",FCB:" << control.fcb()
             << "]";
}

std::ostream& operator<<(std::ostream& out, ResponseControlField control) {
  return out << control.function() << " [PRM:" << control.prm() << ",ACD:" << control.acd() << ",DFC:" << control.dfc()
             << "]";
}

std::ostream& operator<<(std::ostream& out, const Telegram& telegram) {
  if (telegram.start == Telegram::FRAME_SINGLE_ACK) return out << "Ack";
  if (telegram.start == Telegram::FRAME_SINGLE_NACK) return out << "Nack";
  if (telegram.start != Telegram::FRAME_START_FIXED && telegram.start != Telegram::FRAME_START_VARIABLE) return out;

  out << "Data Link: ";
  telegram.request().prm() ? out << telegram.request() : out << telegram.response();
  out << " DL Addr " << telegram.link_address;
  if (telegram.start == Telegram::FRAME_START_FIXED) return out;

  out << " ASDU TYPE: " << telegram.type << " SQ: " << telegram.sq << " CTE: " << telegram.test
      << " CPN: " << telegram.pn << " " << static_cast<iec10x::CotType>(telegram.cause)
      << " ORIG: " << telegram.originator << " Comm Addr " << telegram.common_address;
  for (const auto& object : telegram.objects) out << "\n\t" << object;
  return out;
}

}  // namespace quorin::iec101
