#include "inverters/comlynx_codec.hpp"

#include <limits>
#include <map>
#include <ostream>

#include "inverters/flag_frame_codec.hpp"
#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"

namespace quorin::comlynx {
namespace {

constexpr std::size_t kLengthAt = 7;
constexpr std::size_t kSizeWithoutData = 12;
constexpr std::size_t kCanSize = 10;

constexpr std::uint8_t kTypeBits = 0x1F;
constexpr std::uint8_t kApplicationError = 0x20;
constexpr std::uint8_t kTransmissionError = 0x40;
constexpr std::uint8_t kResponse = 0x80;

const std::map<int, std::string> kApplicationErrors = {{0x10, "Message not supported"},
                                                       {0x11, "Request was not carried out"},
                                                       {0x12, "Illegal number of bytes"},
                                                       {0xA0, "Missing CAN reply"}};
const std::map<int, std::string> kTransmissionErrors = {
    {1, "FCS checksum error"}, {2, "Framing error"}, {3, "Buffer overflow error"}, {4, "Byte timeout error"}};

Frame::Address ReadAddress(ByteReader& in) {
  const std::uint8_t groups = in.U8();
  return {static_cast<std::uint8_t>(groups >> 4), static_cast<std::uint8_t>(groups & 0x0F), in.U8()};
}

void WriteAddress(ByteWriter& out, const Frame::Address& address) {
  out.U8(address.network << 4 | address.subnet).U8(address.node);
}

ByteReader ReaderOf(ByteView data, std::size_t size) {
  if (data.size() < size) throw DecodeError("Incomplete data");
  return ByteReader(data.first(size));
}

}  // namespace

bool Frame::IsWhole(ByteView wire) {
  return wire.size() > kLengthAt && wire.size() == wire[kLengthAt] + kSizeWithoutData &&
         wire.back() == flag_frame::kFlag;
}

Frame Frame::Parse(ByteView wire) {
  const Bytes bytes = flag_frame::DestuffBytes(wire, flag_frame::Escapes::kFlagAndEscape);
  ByteReader in = ReaderOf(bytes, kSizeWithoutData);
  in = ReaderOf(bytes, kSizeWithoutData + in.Peek(kLengthAt));
  const flag_frame::Fcs fcs = flag_frame::ReadFcs(ByteReader(in).Rest());
  if (fcs.received != fcs.calculated) throw DecodeError("Invalid FSC value");

  in.Skip(flag_frame::kHeadSize);
  Frame frame;
  frame.header.source = ReadAddress(in);
  frame.header.destination = ReadAddress(in);
  const std::size_t length = in.U8();
  const std::uint8_t bits = in.U8();
  frame.header.type = static_cast<Type>(bits & kTypeBits);
  frame.header.application_error = bits & kApplicationError;
  frame.header.transmission_error = bits & kTransmissionError;
  frame.header.response = bits & kResponse;
  frame.data = ToBytes(in.Take(length));
  return frame;
}

Bytes Frame::CreateBuffer() const {
  ByteWriter out;
  WriteAddress(out, header.source);
  WriteAddress(out, header.destination);
  out.U8(static_cast<std::uint8_t>(data.size()));
  out.U8(static_cast<std::uint8_t>(header.type) | (header.application_error ? kApplicationError : 0) |
         (header.transmission_error ? kTransmissionError : 0) | (header.response ? kResponse : 0));
  return flag_frame::Wrap(out.Append(data).bytes());
}

std::string Frame::ErrorMsg() const {
  if (!header.application_error && !header.transmission_error) return "";
  if (data.empty()) return "No error code";
  const auto& texts = header.application_error ? kApplicationErrors : kTransmissionErrors;
  const auto text = texts.find(data.front());
  return text != texts.end() ? text->second : "Unknown error code: " + std::to_string(data.front());
}

CanMessage CanMessage::Parse(ByteView data) {
  ByteReader in = ReaderOf(data, kCanSize);
  CanMessage message;
  in.Skip(1);
  message.module = in.U8() & 0x0F;
  in.Skip(1);
  message.param = in.U8();
  message.subparam = in.U8();
  message.type = static_cast<Type>(in.U8() & 0x0F);
  message.value = in.U32Le();
  return message;
}

Bytes CanMessage::CreateRequest() const {
  return ByteWriter().U8(0xC8).U8(module & 0x0F).U8(0xD0).U8(param).U8(subparam).U8(0x80).U32Le(0).Release();
}

double CanMessage::GetNumeric() const {
  switch (type) {
    case Type::kNone:
      return std::numeric_limits<double>::quiet_NaN();
    case Type::kBool:
      return value != 0;
    case Type::kSigned8:
      return static_cast<std::int8_t>(value);
    case Type::kSigned16:
      return static_cast<std::int16_t>(value);
    case Type::kSigned32:
      return static_cast<std::int32_t>(value);
    case Type::kUnsigned8:
      return value & 0xFF;
    case Type::kUnsigned16:
      return value & 0xFFFF;
    case Type::kUnsigned32:
      return value;
    case Type::kFloat:
      // The number, not its bits: we have no reply of a real inverter that shows IEEE 754 here.
      return static_cast<float>(value);
    default:
      throw DecodeError("Unsupported type:" + std::to_string(static_cast<int>(type)));
  }
}

GetInfoFrame GetInfoFrame::Parse(ByteView data) {
  ByteReader in = ReaderOf(data, kSize);
  GetInfoFrame info;
  info.product = in.Text(12).c_str();
  info.serial_number = in.Text(12).c_str();
  for (int& number : info.address) number = in.U8();
  info.device_type = in.U8();
  info.device_subtype = in.U8();
  return info;
}

std::ostream& operator<<(std::ostream& out, Frame::Type type) {
  if (type == Frame::Type::kCan) return out << "CAN";
  if (type == Frame::Type::kGetInfo) return out << "GET INFO";
  if (type == Frame::Type::kPing) return out << "PING";
  return out << "Unknown type (" << static_cast<int>(type) << ")";
}

std::ostream& operator<<(std::ostream& out, const Frame::Address& address) {
  return out << "(" << int{address.network} << "," << int{address.subnet} << "," << int{address.node} << ")";
}

std::ostream& operator<<(std::ostream& out, const Frame::Header& header) {
  return out << header.source << " > " << header.destination << ": " << header.type
             << (header.application_error ? " [App err]" : "") << (header.transmission_error ? " [Trans err]" : "");
}

std::ostream& operator<<(std::ostream& out, const Frame& frame) {
  out << frame.header << frame.ErrorMsg() << " ";
  const Frame::Type type = frame.header.type;
  const std::size_t size = frame.data.size();
  if (type == Frame::Type::kCan && size >= kCanSize) out << CanMessage::Parse(frame.data);
  if (type == Frame::Type::kGetInfo && size >= GetInfoFrame::kSize) out << GetInfoFrame::Parse(frame.data);
  return out;
}

std::ostream& operator<<(std::ostream& out, CanMessage::Type type) {
  constexpr const char* kNames[] = {"NA",         "BOOL",       "SIGNED8", "SIGNED16", "SIGNED32",     "UNSIGNED8",
                                    "UNSIGNED16", "UNSIGNED32", "FLOAT",   "STRING",   "PACKED_BYTES", "PACKED_WORDS"};
  const auto index = static_cast<std::size_t>(type);
  return out << kNames[index < std::size(kNames) ? index : 0];
}

std::ostream& operator<<(std::ostream& out, const CanMessage& message) {
  out << "Module: " << int{message.module} << " Param: " << int{message.param} << " Subparam: " << int{message.subparam}
      << " Type: " << message.type << " Val: ";
  return message.type <= CanMessage::Type::kFloat ? out << message.GetNumeric() : out << "NA";
}

std::ostream& operator<<(std::ostream& out, const GetInfoFrame& info) {
  return out << "(" << info.address[0] << "," << info.address[1] << "," << info.address[2]
             << ") Product: " << info.product << " SN: " << info.serial_number << " Type: " << info.device_type
             << " Type sub: " << info.device_subtype;
}

}  // namespace quorin::comlynx
