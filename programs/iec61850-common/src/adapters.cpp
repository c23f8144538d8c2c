#include "quorin/iec61850-common/adapters.hpp"

#include <algorithm>
#include <cmath>

#include "quorin/record_conventions.hpp"

namespace Iec61850 {
namespace {

using quorin::RedisRecord;
using stack::Kind;
using stack::Value;
using Flag = RedisRecord::Flag;
using Cdc = CommonDataClass;
using Type = DataAttributeType;
namespace quality = stack::quality;

constexpr std::pair<std::uint16_t, Flag> kQualityFlags[] = {{quality::kSubstituted, Flag::sb},
                                                            {quality::kBlocked, Flag::bl},
                                                            {quality::kOscillatory, Flag::t},
                                                            {quality::kTest, Flag::test},
                                                            {quality::kOverflow, Flag::ov}};

constexpr std::uint16_t kNotTopical = quality::kOverflow | quality::kOutOfRange | quality::kBadReference |
                                      quality::kOscillatory | quality::kOldData | quality::kInconsistent |
                                      quality::kInaccurate;

struct NumberType {
  Type type;
  Kind kind;
  int bits = 0;
};

// Every other type carries no number.
constexpr NumberType kNumberTypes[] = {
    {Type::BOOLEAN, Kind::kBoolean},     {Type::INT8, Kind::kInteger, 8},     {Type::INT16, Kind::kInteger, 16},
    {Type::INT32, Kind::kInteger, 32},   {Type::INT64, Kind::kInteger, 64},   {Type::INT128, Kind::kInteger, 64},
    {Type::INT8U, Kind::kUnsigned, 8},   {Type::INT16U, Kind::kUnsigned, 16}, {Type::INT24U, Kind::kUnsigned, 24},
    {Type::INT32U, Kind::kUnsigned, 32}, {Type::FLOAT32, Kind::kFloat, 32},   {Type::FLOAT64, Kind::kFloat, 64}};

const NumberType* FindNumberType(Type type) {
  const auto* found = std::ranges::find(kNumberTypes, type, &NumberType::type);
  return found == std::end(kNumberTypes) ? nullptr : found;
}

// Cuts off a fraction; nothing when the rest does not fit. Keeping the low bits of a larger number would show another
// value as good.
std::optional<Value> Fit(const Value& value, Kind kind, int bits) {
  return stack::Convert(value, {.kind = kind, .size = bits});
}

std::optional<Value> Fit(const Value& value, const NumberType& type) { return Fit(value, type.kind, type.bits); }

std::optional<Value> ToCodedEnum(double number) {
  if (!(number >= 0 && number < 4)) return std::nullopt;
  return Value::CodedEnum(static_cast<unsigned>(number));
}

std::optional<double> MMSValueToRedisValue(const Value& value, Type type, Cdc cdc) {
  if (cdc == Cdc::DPS || cdc == Cdc::DPC) return value.AsCodedEnum();
  const NumberType* number = FindNumberType(type);
  if (!number) return std::nullopt;
  if (number->kind == Kind::kBoolean) return value.AsBoolean();
  if (number->kind == Kind::kFloat) return value.AsFloat();
  const auto integer = value.AsInteger() ? Fit(value, *number) : std::nullopt;
  if (!integer) return std::nullopt;
  return integer->AsInteger();
}

// An analogue value has an integer form, a floating-point form, or both in that order.
std::optional<double> AnalogueControlValue(const Value& value, Type type) {
  const NumberType* number = FindNumberType(type);
  const bool integer_wanted = number && (number->kind == Kind::kInteger || number->kind == Kind::kUnsigned);
  const std::vector<Value>& forms = value.items();
  const Value& form = forms.empty() ? value : integer_wanted ? forms.front() : forms.back();
  if (const auto real = form.AsFloat()) return std::isfinite(*real) ? real : std::nullopt;
  return form.AsInteger();
}

std::optional<double> MMSCtlValueToRedisValue(const Value& value, Type type, Cdc cdc) {
  switch (cdc) {
    case Cdc::SPC:
      return value.AsBoolean();
    case Cdc::DPC:
      if (const auto on = value.AsBoolean()) return *on + 1;
      return std::nullopt;
    case Cdc::INC:
    case Cdc::ENC:
    case Cdc::ISC:
      return value.AsInteger();
    case Cdc::BSC:
    case Cdc::BAC:
      return value.AsCodedEnum();
    case Cdc::APC:
      return AnalogueControlValue(value, type);
    default:
      return std::nullopt;
  }
}

RedisRecord::Type MMSValueTypeToRedisValueType(Cdc cdc) {
  using enum CommonDataClass;
  using Record = RedisRecord::Type;
  static const std::pair<Record, std::vector<Cdc>> kRecordTypes[] = {
      {Record::SP, {SPS, ACT, SPC, SPG}},
      {Record::DP, {DPS, DPC}},
      {Record::INT, {INS, ENS, SEC, BCR, HMV, HWYE, HDEL, INC, ENC, ING, ENG}},
      {Record::BS, {ACD, VSS}},
      {Record::FLOAT, {MV, CMV, SAV, WYE, DEL, SEQ, APC, BAC, ASG, CURVE, CSG}},
      {Record::STEP, {BSC, ISC}},
      {Record::UT, {TSG}}};
  for (const auto& [type, classes] : kRecordTypes) {
    if (std::ranges::count(classes, cdc) != 0) return type;
  }
  return Record::NA;
}

void IEC61850QualityToRedisFlags(std::uint16_t bits, RedisRecord& record) {
  const std::uint16_t validity = bits & quality::kValidity;
  record.Set(Flag::iv, validity == quality::kInvalid || (bits & quality::kFailure));
  record.Set(Flag::nt, validity == quality::kQuestionable || (bits & kNotTopical));
  for (const auto& [bit, flag] : kQualityFlags) record.Set(flag, bits & bit);
}

std::uint16_t RedisToIec61850Quality(const RedisRecord& record) {
  std::uint16_t bits = 0;
  if (record.Exists(Flag::nt)) bits = quality::kQuestionable;
  if (record.Exists(Flag::iv)) bits = quality::kInvalid;
  for (const auto& [bit, flag] : kQualityFlags) {
    if (record.Exists(flag)) bits |= bit;
  }
  return bits;
}

Type RedisTypeToIec61850MMSValueType(const RedisRecord& record) {
  using enum RedisRecord::Type;
  switch (record.GetType()) {
    case FLOAT:
      return Type::FLOAT32;
    case INT:
    case SCA:
    case IT:
      return Type::INT32;
    case SP:
      return Type::BOOLEAN;
    case DP:
      return Type::CODEDENUM;
    case STEP:
      return Type::INT8;
    case UT:
    case SYNC:
      return Type::TIMESTAMP;
    case BS:
      return Type::GENERIC_BITSTRING;
    default:
      return Type::NONE;
  }
}

}  // namespace

MMSToRedisAdapter::MMSToRedisAdapter(const Value& value, std::uint16_t quality, std::uint64_t time_ms, Cdc cdc,
                                     Type type, bool control_form) {
  const auto number = control_form ? MMSCtlValueToRedisValue(value, type, cdc) : MMSValueToRedisValue(value, type, cdc);
  if (number) record.value = *number;
  IEC61850QualityToRedisFlags(quality, record);
  record.SetType(MMSValueTypeToRedisValueType(cdc));
  record.timestamp = time_ms;
}

RedisToMMSAdapter::RedisToMMSAdapter(const RedisRecord& record, Cdc cdc, Type type)
    : quality(RedisToIec61850Quality(record)), time_ms(record.timestamp != 0 ? record.timestamp : quorin::NowMs()) {
  const NumberType* number = FindNumberType(type == Type::NONE ? RedisTypeToIec61850MMSValueType(record) : type);
  if (cdc == Cdc::DPS || cdc == Cdc::DPC) {
    value = ToCodedEnum(record.value);
  } else if (number && !std::isnan(record.value)) {
    value = Fit(Value::Float64(record.value), *number);
  }
  if (!value) DropValue();
}

void RedisToMMSAdapter::DropValue() {
  value.reset();
  if ((quality & quality::kValidity) == 0) quality |= quality::kInvalid;
}

std::optional<Value> RedisToMMSAdapter::RedisValueToIec61850MMSCtlValue(const RedisRecord& record, Cdc cdc) {
  if (!std::isfinite(record.value)) return std::nullopt;
  const Value number = Value::Float64(record.value);
  switch (cdc) {
    case Cdc::SPC:
      return Value::Boolean(record.value != 0);
    case Cdc::DPC:
      if (record.value != 1 && record.value != 2) return std::nullopt;
      return Value::Boolean(record.value == 2);
    case Cdc::INC:
    case Cdc::ENC:
      return Fit(number, Kind::kInteger, 32);
    case Cdc::ISC:
      return Fit(number, Kind::kInteger, 8);
    case Cdc::BSC:
    case Cdc::BAC:
      return ToCodedEnum(record.value);
    case Cdc::APC:
      return Fit(number, Kind::kFloat, 32);
    default:
      return std::nullopt;
  }
}

}  // namespace Iec61850
