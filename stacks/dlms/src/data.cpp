/*
 * Converts typed values between their encoded bytes, numbers, text and XML. The table kTypes
 * drives all of it: the form of a type decides how its length is found, and whether the value
 * holds raw content or nested items. ReadNested and WriteValue mirror each other, so a change to a
 * form has to be made in both. Content stays in its encoded form and is interpreted only when a
 * number or text is asked for.
 */
#include "quorin/dlms/data.hpp"

#include <charconv>
#include <cmath>

namespace quorin::dlms {
namespace {

using enum DataType;

constexpr int kMaxDepth = 16;

// Tells how the extent of a value is found. Opaque, signed and unsigned values have the fixed size
// from the table, counted ones carry a length in bytes and lists a number of items. Special ones
// are measured by ReadSpecial and keep their own length prefix as part of the content.
enum class Form { kOpaque, kSigned, kUnsigned, kCounted, kList, kSpecial };

struct TypeInfo {
  DataType type;
  const char* name;
  Form form;
  std::size_t size = 0;
};

constexpr TypeInfo kTypes[] = {
    {kNull, "None", Form::kOpaque},
    {kArray, "Array", Form::kList},
    {kStructure, "Structure", Form::kList},
    {kBoolean, "Boolean", Form::kOpaque, 1},
    {kBitString, "BitString", Form::kSpecial},
    {kInt32, "Int32", Form::kSigned, 4},
    {kUint32, "UInt32", Form::kUnsigned, 4},
    {kOctetString, "OctetString", Form::kCounted},
    {kVisibleString, "String", Form::kCounted},
    {kUtf8String, "StringUTF8", Form::kCounted},
    {kBcd, "Bcd", Form::kOpaque, 1},
    {kInt8, "Int8", Form::kSigned, 1},
    {kInt16, "Int16", Form::kSigned, 2},
    {kUint8, "UInt8", Form::kUnsigned, 1},
    {kUint16, "UInt16", Form::kUnsigned, 2},
    {kCompactArray, "CompactArray", Form::kSpecial},
    {kInt64, "Int64", Form::kSigned, 8},
    {kUint64, "UInt64", Form::kUnsigned, 8},
    {kEnum, "Enum", Form::kUnsigned, 1},
    {kFloat32, "Float32", Form::kOpaque, 4},
    {kFloat64, "Float64", Form::kOpaque, 8},
    {kDateTime, "DateTime", Form::kOpaque, 12},
    {kDate, "Date", Form::kOpaque, 5},
    {kTime, "Time", Form::kOpaque, 4},
    {kDeltaInt8, "DeltaInt8", Form::kOpaque, 1},
    {kDeltaInt16, "DeltaInt16", Form::kOpaque, 2},
    {kDeltaInt32, "DeltaInt32", Form::kOpaque, 4},
    {kDeltaUint8, "DeltaUInt8", Form::kOpaque, 1},
    {kDeltaUint16, "DeltaUInt16", Form::kOpaque, 2},
    {kDeltaUint32, "DeltaUInt32", Form::kOpaque, 4},
    {kDontCare, "DontCare", Form::kOpaque},
};

const TypeInfo& InfoOf(DataType type) {
  for (const TypeInfo& info : kTypes) {
    if (info.type == type) return info;
  }
  throw DecodeError("Unknown data type");
}

void CheckDepth(int depth) {
  // The outermost value has depth 0, so 17 levels pass and the next one throws. This bounds the
  // recursion, whose depth the input decides.
  if (depth > kMaxDepth) throw DecodeError("Data is nested too deeply");
}

void SkipTypeDescription(ByteReader& in, int depth) {
  CheckDepth(depth);
  const DataType type = InfoOf(DataType{in.U8()}).type;
  // An array has a two-byte element count and then one element type, a structure a length and then
  // that many types. An array of a structure with two plain members thus takes 1 + 2 + 1 + 1 + 2 =
  // 7 bytes.
  if (type == kArray) in.Skip(2);
  for (std::size_t n = type == kArray ? 1 : type == kStructure ? ReadLength(in) : 0; n > 0; --n) {
    SkipTypeDescription(in, depth + 1);
  }
}

ByteView ReadSpecial(ByteReader& in, DataType type, int depth) {
  // The copy runs ahead to find the end. The original reader then takes everything in one piece,
  // type description and length included, so that WriteValue can put it out unchanged.
  ByteReader probe = in;
  if (type == kCompactArray) SkipTypeDescription(probe, depth);
  const std::size_t length = ReadLength(probe);
  // The length of a bit string counts bits: 12 bits take 1 + 1 = 2 bytes. Adding 7 before the
  // division could overflow for a huge length.
  probe.Skip(type == kBitString ? length / 8 + (length % 8 != 0) : length);
  return in.Take(probe.position() - in.position());
}

Value ReadNested(ByteReader& in, int depth) {
  CheckDepth(depth);
  Value value{DataType{in.U8()}};
  const TypeInfo& info = InfoOf(value.type);
  if (info.form == Form::kList) {
    // No room is reserved for the announced count. Each item uses up at least its type byte, so a
    // false count runs out of input instead of memory.
    for (std::size_t n = ReadLength(in); n > 0; --n) value.items.push_back(ReadNested(in, depth + 1));
  } else {
    value.content = ToBytes(info.form == Form::kCounted   ? ReadCounted(in)
                            : info.form == Form::kSpecial ? ReadSpecial(in, value.type, depth)
                                                          : in.Take(info.size));
  }
  return value;
}

template <typename Float>
std::string ShortestText(Float number) {
  char text[32];
  // Without a precision, to_chars gives the shortest digits that read back as the same number. A
  // double needs at most 24 characters, so the buffer suffices.
  return {text, std::to_chars(text, text + sizeof text, number).ptr};
}

}  // namespace

Value Value::Integer(DataType type, std::int64_t number) {
  // The cast keeps the two's complement, of which the low bytes are written: -2 as Int16 becomes
  // FF FE.
  return {type, ByteWriter().UintBe(static_cast<std::uint64_t>(number), InfoOf(type).size).Release()};
}

Value Value::DateTime(const std::tm& time) {
  ByteWriter out;
  // std::tm counts years from 1900 and months from 0, so 124 and 0 stand for January 2024 and give
  // 07 E8 01. The 0xFF among the fields leaves the day of the week open.
  out.UintBe(time.tm_year + 1900, 2);
  for (const int field : {time.tm_mon + 1, time.tm_mday, 0xFF, time.tm_hour, time.tm_min, time.tm_sec}) {
    out.UintBe(field, 1);
  }
  // Neither hundredths, nor a deviation from UTC, nor a clock status.
  return Octets(out.U8(0xFF).U16Be(0x8000).U8(0xFF).bytes());
}

std::int64_t Value::AsInteger() const {
  const TypeInfo& info = InfoOf(type);
  ByteReader in(content);
  if (info.form == Form::kSigned) return in.IntBe(info.size);
  // A UInt64 above the signed range comes out negative here, which is why Text reads unsigned
  // values by itself.
  if (info.form == Form::kUnsigned) return static_cast<std::int64_t>(in.UintBe(info.size));
  throw DecodeError("Not an integer");
}

const Value& Value::At(std::size_t index) const {
  if (index >= items.size()) throw DecodeError("Too few elements");
  return items[index];
}

std::string Value::Text() const {
  const Form form = InfoOf(type).form;
  ByteReader in(content);
  if (form == Form::kSigned) return std::to_string(AsInteger());
  if (form == Form::kUnsigned) return std::to_string(in.UintBe(content.size()));
  if (type == kFloat32) return ShortestText(in.F32Be());
  if (type == kFloat64) return ShortestText(in.F64Be());
  if (type == kBoolean) return in.U8() != 0 ? "true" : "false";
  if (type == kVisibleString) return std::string(AsText(content));
  // Whatever has no readable form of its own, octet and UTF-8 strings among them, is shown as hex
  // in brackets.
  if (form != Form::kList) return type == kNull ? "" : "[" + ToHex(content, " ") + "]";

  std::string text = "{";
  for (const Value& item : items) text += (&item == items.data() ? "" : ", ") + item.Text();
  return text + "}";
}

std::string Value::Xml() const {
  const TypeInfo& info = InfoOf(type);
  const std::string name = info.name;
  // Content goes out as hex whatever its type, so no character in it needs escaping.
  if (info.form != Form::kList) return "<" + name + " Value=\"" + ToHex(content) + "\" />";
  std::string text = "<" + name + ">";
  for (const Value& item : items) text += item.Xml();
  return text + "</" + name + ">";
}

std::size_t ReadLength(ByteReader& in) {
  const std::uint8_t first = in.U8();
  if (first < 0x80) return first;
  // 0x81 to 0x84 announce one to four length bytes, so 82 01 2C means 300. 0x80 would announce
  // none.
  if (first == 0x80 || first > 0x84) throw DecodeError("Invalid length");
  return static_cast<std::size_t>(in.UintBe(first & 0x7F));
}

void WriteLength(ByteWriter& out, std::size_t length) {
  // 100 becomes 64, 200 becomes 81 C8 and 300 becomes 82 01 2C. Three length bytes are read but
  // never written.
  const std::size_t size = length < 0x100 ? 1 : length < 0x10000 ? 2 : 4;
  if (length >= 0x80) out.UintBe(0x80 | size, 1);
  out.UintBe(length, size);
}

Value ReadValue(ByteReader& in) { return ReadNested(in, 0); }

Value DecodeValue(ByteView bytes) {
  ByteReader in(bytes);
  return ReadValue(in);
}

void WriteValue(ByteWriter& out, const Value& value) {
  const Form form = InfoOf(value.type).form;
  out.U8(static_cast<std::uint8_t>(value.type));
  if (form == Form::kList) WriteLength(out, value.items.size());
  if (form == Form::kCounted) WriteLength(out, value.content.size());
  // Special content brings its own length prefix, so none is added for it above.
  out.Append(value.content);
  for (const Value& item : value.items) WriteValue(out, item);
}

std::optional<double> ParseNumber(std::string_view text) {
  while (text.starts_with(' ')) text.remove_prefix(1);
  while (text.ends_with(' ')) text.remove_suffix(1);
  // from_chars takes a minus sign but no plus.
  if (text.starts_with('+')) text.remove_prefix(1);
  double number = 0;
  const char* const end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, number);
  // The whole text has to be a number, so "12 V" gives nothing. The last test turns away "inf" and
  // "nan", which from_chars accepts.
  if (result.ec != std::errc() || result.ptr != end || !std::isfinite(number)) return std::nullopt;
  return number;
}

}  // namespace quorin::dlms
