#pragma once

#include <ctime>
#include <optional>

#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"

// COSEM data in its A-XDR encoding.
namespace quorin::dlms {

enum class DataType : std::uint8_t {
  kNull = 0,
  kArray = 1,
  kStructure = 2,
  kBoolean = 3,
  kBitString = 4,
  kInt32 = 5,
  kUint32 = 6,
  kOctetString = 9,
  kVisibleString = 10,
  kUtf8String = 12,
  kBcd = 13,
  kInt8 = 15,
  kInt16 = 16,
  kUint8 = 17,
  kUint16 = 18,
  kCompactArray = 19,
  kInt64 = 20,
  kUint64 = 21,
  kEnum = 22,
  kFloat32 = 23,
  kFloat64 = 24,
  kDateTime = 25,
  kDate = 26,
  kTime = 27,
  kDeltaInt8 = 28,
  kDeltaInt16 = 29,
  kDeltaInt32 = 30,
  kDeltaUint8 = 31,
  kDeltaUint16 = 32,
  kDeltaUint32 = 33,
  kDontCare = 255,
};

struct Value {
  static Value Integer(DataType type, std::int64_t number);
  static Value Octets(ByteView bytes) { return {DataType::kOctetString, ToBytes(bytes)}; }
  static Value Structure(std::vector<Value> items) { return {DataType::kStructure, {}, std::move(items)}; }
  static Value DateTime(const std::tm& time);

  // These throw DecodeError when the value is not of that shape.
  std::int64_t AsInteger() const;
  const Value& At(std::size_t index) const;

  // Only integers, enums and floats read as numbers; a visible string is given as it is.
  std::string Text() const;
  std::string Xml() const;

  DataType type = DataType::kNull;
  Bytes content;             // as on the wire; that of a bit string or a compact array includes its lengths
  std::vector<Value> items;  // of an array or a structure
};

// A length or a count, in the form that A-XDR and BER share.
std::size_t ReadLength(ByteReader& in);
void WriteLength(ByteWriter& out, std::size_t length);

// Bytes behind their length.
inline ByteView ReadCounted(ByteReader& in) { return in.Take(ReadLength(in)); }

Value ReadValue(ByteReader& in);
Value DecodeValue(ByteView bytes);
void WriteValue(ByteWriter& out, const Value& value);

// The number of a text that is one finite decimal number, blanks aside.
std::optional<double> ParseNumber(std::string_view text);

}  // namespace quorin::dlms
