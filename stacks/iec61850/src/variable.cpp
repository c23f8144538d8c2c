/*
 * Fits values to typed variables and translates the types to and from BER. A variable is a tree:
 * structures and arrays have children, and the simple ones hold a value. SimpleVariable makes a
 * leaf with a zero value, Convert adapts a value of another kind to a leaf, and CheckValue walks a
 * value and a variable side by side. EncodeType and DecodeType are counterparts that recurse
 * through the children, and AppendValue writes the current values in the same order.
 */
#include "quorin/iec61850/variable.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "quorin/iec61850/ber.hpp"

namespace quorin::iec61850 {
namespace {

using ber::Encode;

// A type description has the tag of its values, except for floating point.
constexpr std::uint8_t kFloatType = 0xA7;
constexpr std::uint8_t kItemCount = 0x81;
constexpr std::uint8_t kItemType = 0xA2;
constexpr std::uint8_t kComponents = 0xA1;
constexpr std::uint8_t kComponentName = 0x80;
constexpr std::uint8_t kComponentType = 0xA1;

std::size_t Length(const Variable& variable) { return static_cast<std::size_t>(std::abs(variable.size)); }

// The sign of the size carries the rule: 20 means exactly 20, -20 means at most 20, and 0 means
// any length.
bool HasLength(std::size_t length, const Variable& variable) {
  if (variable.size == 0) return true;
  return variable.size < 0 ? length <= Length(variable) : length == Length(variable);
}

// Shifts out the bits that fit and looks at what is left. For 8 unsigned bits 255 leaves 0 and
// passes, while 256 leaves 1. For 8 signed bits the shift is 7, and the rest must be the sign
// alone: -128 gives -1 and passes, -129 gives -2 and does not.
bool InRange(std::int64_t number, const Variable& variable) {
  if (variable.kind == Kind::kUnsigned) return number >= 0 && number >> std::clamp(variable.size, 1, 32) == 0;
  return number >> (std::clamp(variable.size, 1, 64) - 1) == number >> 63;
}

bool IsValid(const Value& value, const Variable& variable) {
  switch (variable.kind) {
    case Kind::kBoolean:
      return value.AsBoolean().has_value();
    case Kind::kInteger:
    case Kind::kUnsigned:
      return value.AsInteger() && InRange(*value.AsInteger(), variable);
    case Kind::kFloat:
      return value.AsFloat().has_value();
    case Kind::kUtcTime:
    case Kind::kBinaryTime:
      return value.AsEpochMs().has_value();
    case Kind::kBitString:
      // Clients pad option bits to whole octets, so only a fixed size is enforced.
      return value.AsBitString() && (variable.size <= 0 || HasLength(value.AsBitString()->size(), variable));
    default:
      return HasLength(value.content().size(), variable);
  }
}

std::optional<double> RealOf(const Value& value) {
  if (const auto flag = value.AsBoolean()) return *flag;
  if (const auto integer = value.AsInteger()) return static_cast<double>(*integer);
  return value.AsFloat();
}

// Integers are tried first, as the way through a double would round those beyond 2^53. Reals lose
// their fraction, so 2.9 gives 2.
std::optional<std::int64_t> IntegerOf(const Value& value) {
  if (const auto integer = value.AsInteger()) return integer;
  if (const auto code = value.AsCodedEnum()) return *code;
  const auto real = RealOf(value);
  // The comparison is negated so that NaN, for which it is false, is refused together with numbers
  // too large to cast.
  if (!real || !(std::abs(*real) < 0x1p63)) return std::nullopt;
  return static_cast<std::int64_t>(*real);
}

std::optional<Value> ToFloat(double real, const Variable& variable) {
  if (variable.size > 32) return Value::Float64(real);
  // A finite number beyond the range of a float has no defined cast. Infinity and NaN do exist as
  // floats and pass.
  if (std::isfinite(real) && std::abs(real) > std::numeric_limits<float>::max()) return std::nullopt;
  return Value::Float32(static_cast<float>(real));
}

std::int32_t ReadSize(ByteView content) {
  const std::int64_t size = ber::ToInteger(content);
  constexpr std::int32_t kLargest = std::numeric_limits<std::int32_t>::max();
  // The lower limit is -2147483647, one above the smallest 32-bit number, because Length could not
  // represent the absolute value of that one.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(size, -kLargest, kLargest));
}

Variable ReadType(ByteView bytes, int depth) {
  // The input decides how deep the types nest, so this limit is what bounds the recursion.
  if (depth >= ber::kMaxDepth) throw DecodeError("Type is nested too deeply");
  const ber::Element element = ber::First(bytes);
  if (element.tag > 0xFF) throw DecodeError("Unknown data type");
  Variable type{.kind = element.tag == kFloatType ? Kind::kFloat : static_cast<Kind>(element.tag)};
  switch (type.kind) {
    case Kind::kArray:
      type.size = ReadSize(ber::Require(element.content, kItemCount));
      // The count goes into the size, and a single child describes the type of all elements.
      type.children.push_back(ReadType(ber::Require(element.content, kItemType), depth + 1));
      break;
    case Kind::kStructure:
      for (ber::Reader in(ber::Require(element.content, kComponents)); !in.empty();) {
        const ByteView component = in.Expect(ber::kSequence);
        type.children.push_back(ReadType(ber::Require(component, kComponentType), depth + 1));
        // ReadType returns a type without a name, since the name lies beside the type in the
        // component. A component without one gets an empty name.
        type.children.back().name = AsText(ber::Find(component, kComponentName).value_or(ByteView()));
      }
      break;
    case Kind::kFloat:
      type.size = ReadSize(ber::Require(element.content, ber::kInteger));
      break;
    case Kind::kBitString:
    case Kind::kInteger:
    case Kind::kUnsigned:
    case Kind::kOctets:
    case Kind::kVisibleString:
    case Kind::kMmsString:
      type.size = ReadSize(element.content);
      break;
    default:
      break;
  }
  return type;
}

}  // namespace

// Takes one name off the path for each level: "a$b" looks for the child "a", which then looks for
// "b". Arrays and simple variables have nothing to find by name and give null.
const Variable* Variable::Find(std::string_view path) const {
  if (kind != Kind::kStructure) return nullptr;
  const std::size_t end = path.find('$');
  const auto child = std::ranges::find(children, path.substr(0, end), &Variable::name);
  if (child == children.end()) return nullptr;
  return end == std::string_view::npos ? &*child : child->Find(path.substr(end + 1));
}

// Without as_const this overload would call itself. Casting the const away is allowed because the
// search started from a variable that is not const.
Variable* Variable::Find(std::string_view path) { return const_cast<Variable*>(std::as_const(*this).Find(path)); }

Variable SimpleVariable(std::string name, Kind kind, std::int32_t size) {
  Variable variable{.name = std::move(name), .kind = kind, .size = size};
  if (kind == Kind::kBitString) {
    variable.value = Value::Bits(Length(variable), 0);
  } else if (kind == Kind::kUtcTime || kind == Kind::kBinaryTime) {
    variable.value = kind == Kind::kUtcTime ? Value::UtcTime(0) : Value::BinaryTime(0);
  } else if (auto zero = Convert(Value::Integer(0), variable)) {
    variable.value = std::move(*zero);
  } else {
    // Convert refuses the zero for string kinds, as an integer is of another kind. A fixed size of
    // 8 then gives eight zero bytes, and a size of -8 or 0 gives an empty string.
    variable.value = Value(kind, Bytes(size > 0 ? Length(variable) : 0));
  }
  return variable;
}

void AppendValue(Bytes& out, const Variable& variable) {
  if (variable.simple()) return variable.value.AppendTo(out);
  // The children are gathered first because the length of an element stands before its content.
  Bytes content;
  for (const Variable& child : variable.children) AppendValue(content, child);
  ber::AppendElement(out, static_cast<std::uint8_t>(variable.kind), content);
}

WriteError CheckValue(const Value& value, const Variable& variable) {
  // Equal counts are a precondition of the loop below, which uses one index for both lists. An
  // empty WriteError means that the value fits; otherwise the first error found is returned.
  if (value.kind() != variable.kind || value.items().size() != variable.children.size()) return AccessError::kWrongType;
  if (variable.simple()) return IsValid(value, variable) ? WriteError() : AccessError::kInvalidValue;
  for (std::size_t i = 0; i < variable.children.size(); ++i) {
    if (const WriteError error = CheckValue(value.items()[i], variable.children[i])) return error;
  }
  return std::nullopt;
}

std::optional<Value> Convert(const Value& value, const Variable& variable) {
  switch (variable.kind) {
    case Kind::kBoolean:
      if (const auto real = RealOf(value); real && !std::isnan(*real)) return Value::Boolean(*real != 0);
      return std::nullopt;
    case Kind::kInteger:
    case Kind::kUnsigned:
      if (const auto integer = IntegerOf(value); integer && InRange(*integer, variable)) {
        // The content is encoded anew under the variable's own kind, so a signed integer can fill
        // an unsigned variable once it is in range.
        return Value(variable.kind, ber::IntegerContent(*integer));
      }
      return std::nullopt;
    case Kind::kFloat:
      if (const auto real = RealOf(value)) return ToFloat(*real, variable);
      return std::nullopt;
    case Kind::kBinaryTime:
      if (const auto time = value.AsEpochMs()) return Value::BinaryTime(*time);
      return std::nullopt;
    case Kind::kBitString:
      // A bit string of two bits also takes the integers 0 to 3, as a coded enum. Other values
      // fall through and must already be a bit string that fits.
      if (const auto code = value.AsInteger(); code && variable.size == 2 && *code >= 0 && *code <= 3) {
        return Value::CodedEnum(static_cast<unsigned>(*code));
      }
      [[fallthrough]];
    default:
      // The remaining kinds are not converted: a value passes unchanged if CheckValue has no error
      // for it. Structures and arrays are refused even if they match.
      if (!variable.simple() || CheckValue(value, variable)) return std::nullopt;
      return value;
  }
}

Bytes EncodeType(const Variable& variable) {
  const auto tag = static_cast<std::uint8_t>(variable.kind);
  switch (variable.kind) {
    case Kind::kArray:
      // The first child stands for all elements, so an array must have at least one child here.
      return Encode(tag,
                    {ber::Integer(kItemCount, variable.size), Encode(kItemType, {EncodeType(variable.children[0])})});
    case Kind::kStructure: {
      Bytes components;
      for (const Variable& child : variable.children) {
        ber::Append(components, Encode(ber::kSequence, {ber::Text(kComponentName, child.name),
                                                        Encode(kComponentType, {EncodeType(child)})}));
      }
      return Encode(tag, {Encode(kComponents, {components})});
    }
    case Kind::kFloat:
      // The width of the whole number goes first, then that of its exponent, which is 11 bits in a
      // double and 8 in a single.
      return Encode(kFloatType, {ber::Integer(ber::kInteger, variable.size),
                                 ber::Integer(ber::kInteger, variable.size > 32 ? 11 : 8)});
    case Kind::kBoolean:
    case Kind::kUtcTime:
      return Encode(tag, {});
    case Kind::kBinaryTime:
      return ber::Integer(tag, 1);  // with the date
    default:
      // The size keeps its sign, so a maximum length such as -255 is still a maximum after
      // ReadType.
      return ber::Integer(tag, variable.size);
  }
}

Variable DecodeType(ByteView bytes) { return ReadType(bytes, 0); }

}  // namespace quorin::iec61850
