/*
 * Encodes and decodes Modbus PDUs. The Create and Append methods write the function code, fields
 * and values between BeginFrame and Frame, the two points where a framing class adds its own
 * bytes. The Parse methods validate the exact length first, so that ReadFields and ReadValues find
 * every byte they take. The function code chooses the layout throughout, through the predicates at
 * the top, and must therefore be set before any fields are read or written.
 */
#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"
#include "quorin/log/log.hpp"
#include "quorin/modbus/protocol_data.hpp"

namespace quorin::modbus {
namespace {

using enum ProtocolData::Function;
using std::to_string;

// Set in the function code of an exception answer: 3 becomes 0x83.
constexpr std::uint8_t kExceptionBit = 0x80;
constexpr std::uint16_t kCoilOn = 0xFF00;
constexpr std::size_t kFixedSize = 5;  // function, address and one more 16-bit field

bool IsBitRead(int function) { return function == READ_COIL_STATUS || function == READ_INPUT_STATUS; }
bool IsRegisterRead(int function) { return function == READ_HOLDING_REGISTERS || function == READ_INPUT_REGISTERS; }
bool IsRead(int function) { return IsBitRead(function) || IsRegisterRead(function); }
bool IsSingleWrite(int function) { return function == FORCE_SINGLE_COIL || function == PRESET_SINGLE_REGISTER; }
bool IsWrite(int function) { return IsSingleWrite(function) || IsMultipleWrite(function); }
// Chooses between packed bits and 16-bit registers for values that follow a byte count. A single
// coil is not among them, as its value travels in the second field.
bool CarriesBits(int function) { return IsBitRead(function) || function == FORCE_MULTIPLE_COILS; }

// Returns false so that a validator can store the reason, log it and refuse in one statement.
bool Refuse(std::string& error, std::string text) {
  error = std::move(text);
  QLOG_WARN("MODBUS") << error;
  return false;
}

// The field after the address: the value of a single write, else the quantity.
std::uint16_t SecondField(const ProtocolData& data) {
  // The value is taken from the front of the vector; further entries are ignored.
  if (data.function == FORCE_SINGLE_COIL) {
    if (data.coils.empty()) throw std::runtime_error("No coil value set at function 05");
    return data.coils.front() ? kCoilOn : 0;
  }
  if (data.function == PRESET_SINGLE_REGISTER) {
    if (data.registers.empty()) throw std::runtime_error("No register value set at function 06");
    return data.registers.front();
  }
  return data.quantity;
}

void AppendU16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// The address and the second field, which has to be known before: it may throw.
void AppendFields(Bytes& out, std::uint16_t start, std::uint16_t second) {
  AppendU16(out, start);
  AppendU16(out, second);
}

void AppendBits(Bytes& out, const std::vector<bool>& bits) {
  const std::size_t at = out.size();
  // Rounds up to whole bytes: 10 bits take (10 + 7) / 8 = 2.
  out.resize(at + (bits.size() + 7) / 8);
  SpanWriter in_place(ByteSpan(out).subspan(at));
  for (std::size_t first = 0; first < bits.size(); first += 8) {
    std::uint8_t byte = 0;
    // Of 10 bits, the last two land in bits 0 and 1 of the second byte, and its upper six stay 0.
    for (std::size_t i = first; i < std::min(first + 8, bits.size()); ++i) byte |= (bits[i] ? 1 : 0) << i % 8;
    in_place.U8(byte);
  }
}

void ReadFields(ByteReader& in, ProtocolData& data) {
  data.start = in.U16Be();
  const std::uint16_t field = in.U16Be();
  if (data.function == FORCE_SINGLE_COIL) {
    // Only 0xFF00 reads as on; any other value gives off.
    data.coils = {field == kCoilOn};
  } else if (data.function == PRESET_SINGLE_REGISTER) {
    data.registers = {field};
  } else {
    data.quantity = field;
  }
}

// The byte count and the values.
void AppendValues(Bytes& out, const ProtocolData& data) {
  const bool bits = CarriesBits(data.function);
  // 10 coils give a count of 2, and 10 registers one of 20. The field is a single byte, so it can
  // express at most 255.
  out.push_back(static_cast<std::uint8_t>(bits ? (data.coils.size() + 7) / 8 : 2 * data.registers.size()));
  bits ? AppendBits(out, data.coils) : AppendRegisters(out, data.registers);
}

// Takes as many bytes as the count says, which is why the PDU's length has to be checked against
// that count beforehand.
void ReadValues(ByteReader& in, ProtocolData& data) {
  data.byte_count = in.U8();
  if (CarriesBits(data.function)) {
    data.coils = UnpackBits(in.Take(data.byte_count));
  } else {
    data.registers = UnpackRegisters(in.Take(data.byte_count));
  }
}

}  // namespace

Bytes ProtocolData::CreateRequest() {
  if (!IsRead(function) && !IsWrite(function)) return CreateErrorResponse(ILLEGAL_FUNCTION);
  if (IsMultipleWrite(function)) {
    // Overwrites whatever quantity the caller had set, so that the request agrees with the values
    // it carries.
    quantity = static_cast<std::uint16_t>(CarriesBits(function) ? coils.size() : registers.size());
  }
  const std::uint16_t second = SecondField(*this);
  Bytes out;
  const std::size_t frame = BeginFrame(out);
  out.push_back(function);
  AppendFields(out, start, second);
  if (IsMultipleWrite(function)) AppendValues(out, *this);
  Frame(out, frame);
  return out;
}

Bytes ProtocolData::CreateResponse() {
  Bytes out;
  AppendResponse(out);
  return out;
}

Bytes ProtocolData::CreateErrorResponse(ErrorResponse code) {
  Bytes out;
  AppendErrorResponse(code, out);
  return out;
}

// A read is answered with byte count and values, a write with its address and second field. For a
// multiple write that is `quantity` as it stands; unlike CreateRequest, this does not count the
// values.
void ProtocolData::AppendResponse(Bytes& out) {
  if (!IsRead(function) && !IsWrite(function)) return AppendErrorResponse(ILLEGAL_FUNCTION, out);
  // Worked out before BeginFrame enlarges `out`, because SecondField may throw and `out` must then
  // be unchanged. A read has no such field, and its 0 is not used.
  const std::uint16_t second = IsRead(function) ? 0 : SecondField(*this);
  const std::size_t frame = BeginFrame(out);
  out.push_back(function);
  IsRead(function) ? AppendValues(out, *this) : AppendFields(out, start, second);
  Frame(out, frame);
}

// Does not look at the function code, so it also serves for unknown ones. Function 3 with
// ILLEGAL_DATA_ADDRESS gives the PDU 0x83 0x02.
void ProtocolData::AppendErrorResponse(ErrorResponse code, Bytes& out) {
  const std::size_t frame = BeginFrame(out);
  out.push_back(function | kExceptionBit);
  out.push_back(code);
  Frame(out, frame);
}

// Returns an offset and not a pointer, since appending the PDU may move the buffer. HeadSize is
// virtual: 0 for a bare PDU, 1 for RTU and 7 for TCP.
std::size_t ProtocolData::BeginFrame(Bytes& out) const {
  const std::size_t frame = out.size();
  out.resize(frame + HeadSize());
  return frame;
}

// Reads add the function code and byte count to the values: 10 registers make 2 + 20 = 22, and 10
// coils 2 + (9 / 8 + 1) = 4. An unknown function gives 0.
int ProtocolData::GetResponseSize() const {
  if (IsWrite(function)) return kFixedSize;
  if (IsRegisterRead(function)) return 2 + 2 * quantity;
  if (IsBitRead(function)) return 2 + ((quantity - 1) / 8 + 1) % 256;
  return 0;
}

std::optional<std::size_t> ProtocolData::RequestSize(ByteView start_of_pdu) {
  const ByteReader in(start_of_pdu);
  if (in.empty()) return std::nullopt;
  if (IsRead(in.Peek()) || IsSingleWrite(in.Peek())) return kFixedSize;
  if (!IsMultipleWrite(in.Peek())) return std::nullopt;
  // The byte count is the sixth byte, at offset 5, and may be looked at only once it has arrived.
  // Two registers give 5 + 1 + 4 = 10.
  return kFixedSize + 1 + (in.remaining() > kFixedSize ? in.Peek(kFixedSize) : 0);
}

bool ProtocolData::ValidateRequest(ByteView pdu, std::string& error) {
  if (pdu.size() < 2) return Refuse(error, "Telegram is incomplete");
  const std::optional<std::size_t> size = RequestSize(pdu);
  if (!size) return Refuse(error, "Unknown function code: " + to_string(pdu.front()));
  // The size must match exactly, so surplus bytes are refused as well as missing ones.
  if (pdu.size() == *size) return true;
  return Refuse(error, "Incorrect telegram length. " + to_string(pdu.size()) + "!=" + to_string(*size));
}

bool ProtocolData::ValidateResponse(ByteView pdu, std::string& error) {
  if (pdu.size() < 2) return Refuse(error, "Telegram is incomplete.");
  ByteReader in(pdu);
  const std::uint8_t function = in.U8();
  // An exception answer counts as not valid, and its meaning is found only in `error`. The size
  // test above guarantees the code byte.
  if (function & kExceptionBit) return Refuse(error, "Error response: " + ErrorStr(ErrorResponse{in.U8()}));
  if (!IsRead(function) && !IsWrite(function)) return Refuse(error, "Unknown function code: " + to_string(function));
  // Function code and byte count come on top of the values: three registers give 6 + 2 = 8.
  const std::size_t size = IsRead(function) ? in.U8() + 2 : kFixedSize;
  if (pdu.size() == size) return true;
  return Refuse(error, "Incorrect PDU length. " + to_string(pdu.size()) + " != " + to_string(size));
}

ProtocolData ProtocolData::ParseRequest(ByteView pdu) {
  ProtocolData request;
  request.valid = ValidateRequest(pdu, request.error);
  // A refused request carries its error text and defaults in everything else, the function
  // included.
  if (!request.valid) return request;
  ByteReader in(pdu);
  request.function = Function{in.U8()};
  ReadFields(in, request);
  // A single write has no quantity on the wire; 1 lets its range be treated like the others.
  if (IsSingleWrite(request.function)) request.quantity = 1;
  if (IsMultipleWrite(request.function)) ReadValues(in, request);
  return request;
}

// The answer to a read names no address or quantity, so `start` and `quantity` stay 0 there and
// have to come from the request.
ProtocolData ProtocolData::ParseResponse(ByteView pdu) {
  ProtocolData response;
  response.valid = ValidateResponse(pdu, response.error);
  if (!response.valid) return response;
  ByteReader in(pdu);
  response.function = Function{in.U8()};
  IsRead(response.function) ? ReadValues(in, response) : ReadFields(in, response);
  return response;
}

std::string ProtocolData::ErrorStr(ErrorResponse code) {
  static constexpr std::pair<ErrorResponse, const char*> kTexts[] = {
      {NO_ERROR, "No error."},
      {ILLEGAL_FUNCTION, "Illegal function."},
      {ILLEGAL_DATA_ADDRESS, "Illegal data address."},
      {ILLEGAL_DATA_VALUE, "Illegal data value."},
      {SLAVE_DEVICE_FAILURE, "Slave device failure"},
      {ACKNOWLEDGE, "Acknowledge."},
      {SLAVE_DEVICE_BUSY, "Slave device busy."},
      {NEGATIVE_ACKNOWLEDGE, "Negative acknowledge"},
      {MEMORY_PARITY_ERROR, "Memory parity error"},
      {GATEWAY_PATH_UNAVAILABLE, "Gateway path unavailable"},
      {GATEWAY_TARGET_FAILED_TO_RESPOND, "Gateway target device did not respond."},
  };
  // A code without an entry falls through to the number: 9 gives "Unknown error (9).".
  for (const auto& [known, text] : kTexts) {
    if (known == code) return text;
  }
  return "Unknown error (" + to_string(code) + ").";
}

std::string ProtocolData::DescribeRequest() const {
  // Both ends are included: start 10 and quantity 3 give "[10:12]".
  const std::string range = "[" + to_string(start) + ":" + to_string(start + quantity - 1) + "]";
  switch (function) {
    case READ_COIL_STATUS:
      return "Read coils: " + range;
    case READ_INPUT_STATUS:
      return "Read inputs: " + range;
    case READ_HOLDING_REGISTERS:
      return "Read holding registers: " + range;
    case READ_INPUT_REGISTERS:
      return "Read input registers: " + range;
    case FORCE_SINGLE_COIL:
      // As SecondField supplies the value, describing a single write that has none throws.
      return "Set coil: " + to_string(start) + (SecondField(*this) == kCoilOn ? "=1" : "=0");
    case PRESET_SINGLE_REGISTER:
      return "Set register: " + to_string(start) + "=" + to_string(SecondField(*this));
    case FORCE_MULTIPLE_COILS:
      return "Set coils: " + range + "=";
    case PRESET_MULTIPLE_REGISTERS:
      return "Set registers: " + range + "=";
    default:
      return "";
  }
}

bool IsMultipleWrite(int function) { return function == FORCE_MULTIPLE_COILS || function == PRESET_MULTIPLE_REGISTERS; }

Bytes PackBits(const std::vector<bool>& bits) {
  Bytes bytes;
  AppendBits(bytes, bits);
  return bytes;
}

// The padding of the last byte comes out as coils too: 10 packed bits return as 16, the last six
// false.
std::vector<bool> UnpackBits(ByteView bytes) {
  std::vector<bool> bits;
  for (const std::uint8_t byte : bytes) {
    for (int bit = 0; bit < 8; ++bit) bits.push_back((byte >> bit & 1) != 0);
  }
  return bits;
}

Bytes PackRegisters(std::span<const std::uint16_t> registers) {
  Bytes bytes;
  AppendRegisters(bytes, registers);
  return bytes;
}

// Grows `out` once and fills the new part in place, behind what it already held.
void AppendRegisters(Bytes& out, std::span<const std::uint16_t> registers) {
  const std::size_t at = out.size();
  out.resize(at + 2 * registers.size());
  SpanWriter(ByteSpan(out).subspan(at)).EachUintBe<2>(registers);
}

std::vector<std::uint16_t> UnpackRegisters(ByteView bytes) {
  std::vector<std::uint16_t> registers;
  // Stops when fewer than two bytes remain: 5 bytes give 2 registers.
  for (ByteReader in(bytes); in.remaining() >= 2;) registers.push_back(in.U16Be());
  return registers;
}

}  // namespace quorin::modbus
