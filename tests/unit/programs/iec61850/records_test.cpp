/*
 * Checks the conversions between IEC 61850 values and the gateway's records in both directions.
 * MMSToRedisAdapter makes a record from a value, its quality and time; RedisToMMSAdapter goes the
 * other way and has a separate function for control values. The last test builds report members of
 * differing shapes and checks which component the collector picks out of them. A value that cannot
 * be represented becomes nan in a record, or no value on the way back, rather than a truncated
 * number.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "member_layout.hpp"
#include "quorin/iec61850-common/adapters.hpp"

namespace Iec61850 {
namespace {

using enum CommonDataClass;
using enum DataAttributeType;
using quorin::RedisRecord;
using stack::Value;
namespace quality = stack::quality;

// An absent value gets a text of its own, so that it can stand in the tables beside real ones.
std::string Text(const std::optional<Value>& value) { return value ? value->ToString() : "none"; }

// "M" only begins the name of a class, so it must give UNDEFINED and not the first class that
// matches. Spaces and hyphens are accepted in the names, as well as any case.
TEST(Codes, NamesAreWholeWordsInAnyCase) {
  EXPECT_EQ(CommonDataClassFromString("Csd"), CSD);
  EXPECT_EQ(CommonDataClassToString(CommonDataClassFromString("M")), "UNDEFINED");
  EXPECT_EQ(DataAttributeTypeFromString("octet string 6"), OCTET_STRING_6);
  EXPECT_EQ(DataAttributeTypeFromString("TrgOps"), TRGOPS);
  EXPECT_EQ(GetControlModel("SBO-with-Enhanced-Security"), stack::ControlModel::kSelectEnhanced);
}

TEST(Adapters, MmsValuesBecomeRecords) {
  // Holds two different numbers, so the result shows which form was taken: 2.5 when no type is
  // given, 3 when the type is INT32.
  const Value both_forms = Value::Structure({Value::Integer(3), Value::Float32(2.5f)});
  // Numbers outside the declared type become nan. 0x1FFFE is the telling case: its low 16 bits
  // read as -2, which would look like a good INT16. Likewise 256 would turn into 0 as INT8U. A
  // value of the wrong kind also gives nan, such as a Boolean for DPS, while a control of class
  // DPC does take a Boolean and turns false into 1, the double-point code for off.
  const struct {
    Value value;
    CommonDataClass cdc;
    DataAttributeType type;
    bool control_form;
    const char* text;
  } kCases[] = {
      {Value::CodedEnum(3), DPS, NONE, false, "3.000000,9,type=dp"},
      {Value::Boolean(true), DPS, BOOLEAN, false, "nan,9,type=dp"},
      {Value::Integer(-2), INS, INT16, false, "-2.000000,9,type=int"},
      {Value::Integer(0x1FFFE), INS, INT16, false, "nan,9,type=int"},
      {Value::Unsigned(256), INS, INT8U, false, "nan,9,type=int"},
      {Value::Unsigned(65535), BCR, INT16U, false, "65535.000000,9,type=int"},
      {Value::Unsigned(4'000'000'000), INS, INT32, false, "nan,9,type=int"},
      {Value::Integer(1), ENS, ENUMERATED, false, "nan,9,type=int"},
      {Value::Integer(1), MV, FLOAT32, false, "nan,9,type=float"},
      {Value::Boolean(true), ACD, BOOLEAN, false, "1.000000,9,type=bs"},
      {Value::Boolean(false), DPC, NONE, true, "1.000000,9,type=dp"},
      {Value::Integer(-3), ISC, NONE, true, "-3.000000,9,type=step"},
      {both_forms, APC, NONE, true, "2.500000,9,type=float"},
      {both_forms, APC, INT32, true, "3.000000,9,type=float"},
      {Value::Float32(INFINITY), APC, FLOAT32, true, "nan,9,type=float"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(MMSToRedisAdapter(c.value, 0, 9, c.cdc, c.type, c.control_form).record.Str(), c.text);
}

TEST(Adapters, QualityBitsBecomeFlags) {
  // Several quality bits can end in one flag, and one bit can set two: overflow and oscillation
  // also bring nt, while failure alone counts as iv.
  const std::pair<int, std::string> kCases[] = {
      {quality::kFailure, "iv"},
      {quality::kQuestionable, "nt"},
      {quality::kInvalid | quality::kOldData, "iv,nt"},
      {quality::kOverflow, "nt,ov"},
      {quality::kOscillatory, "nt,t"},
      {quality::kBlocked | quality::kTest | quality::kSubstituted, "bl,sb,test"}};
  for (const auto& [bits, flags] : kCases) {
    // An empty value leaves nan in the record, so the flags are seen on their own. Combining the
    // bits gives an int, which is why it is narrowed for the adapter.
    const MMSToRedisAdapter adapter(Value(), static_cast<std::uint16_t>(bits), 0, HST, NONE, false);
    EXPECT_EQ(adapter.record.Str(), "nan,0," + flags + ",type=na");
  }
}

TEST(Adapters, RecordsBecomeValuesAndQualities) {
  // Fractions are cut towards zero before the range is checked, so -128.7 still fits INT8 as -128,
  // while 200.9 does not fit. 16777215 is the largest INT24U. A record without a usable value
  // becomes invalid and keeps its other flags, except that nan with nt stays questionable. With
  // both nt and iv only invalid remains, since the two share one validity field.
  const struct {
    const char* record;
    CommonDataClass cdc;
    DataAttributeType type;
    const char* value;
    int quality;
  } kCases[] = {
      {"-128.7,0,nt,iv", INS, INT8, "-128", quality::kInvalid},
      {"200.9,0", INS, INT8, "none", quality::kInvalid},
      {"16777215,0,ov,t,test", INS, INT24U, "16777215", quality::kOverflow | quality::kOscillatory | quality::kTest},
      {"-1,0,ov,t,test", INS, INT24U, "none",
       quality::kInvalid | quality::kOverflow | quality::kOscillatory | quality::kTest},
      {"-7.9,0,type=it", INS, NONE, "-7", 0},
      {"1,0,type=gi", INS, NONE, "none", quality::kInvalid},
      {"3,0", ENS, ENUMERATED, "none", quality::kInvalid},
      {"nan,0", SPS, BOOLEAN, "none", quality::kInvalid},
      {"nan,0,nt", SPS, BOOLEAN, "none", quality::kQuestionable},
      {"nan,0", MV, FLOAT32, "none", quality::kInvalid},
      {"nan,0", DPS, NONE, "none", quality::kInvalid},
      {"1e12,0", INS, INT32, "none", quality::kInvalid},
      {"1e300,0", MV, FLOAT32, "none", quality::kInvalid},
      {"4,0", DPS, NONE, "none", quality::kInvalid},
  };
  for (const auto& c : kCases) {
    const RedisToMMSAdapter adapter(RedisRecord::Parse(c.record), c.cdc, c.type);
    EXPECT_EQ(Text(adapter.value), c.value) << c.record;
    EXPECT_EQ(adapter.quality, c.quality) << c.record;
    // The records carry time 0, which must not be passed on as a timestamp.
    EXPECT_GT(adapter.time_ms, 0u);
  }
}

TEST(Adapters, AControlValueIsTheOneAskedForOrNone) {
  // Any finite number but zero switches a single point on, so -0.5 gives true. A double point
  // takes the codes 1 and 2 only, and 0 or 1.5 gives no value. An enumerated control drops the
  // fraction, 2.9 becoming 2, and step positions must fit their range, which admits -128 but not
  // 200. MV is not a class that can be controlled.
  const std::tuple<CommonDataClass, double, const char*> kCases[] = {
      {SPC, -0.5, "true"}, {SPC, INFINITY, "none"}, {DPC, 1, "false"},    {DPC, 0, "none"},     {DPC, 1.5, "none"},
      {ISC, -128, "-128"}, {ISC, 200, "none"},      {INC, 1e12, "none"},  {ENC, 2.9, "2"},      {BSC, 2, "10"},
      {BAC, 5, "none"},    {BSC, -1, "none"},       {APC, 1e300, "none"}, {APC, 2, "2.000000"}, {MV, 1, "none"}};
  for (const auto& [cdc, number, text] : kCases) {
    EXPECT_EQ(Text(RedisToMMSAdapter::RedisValueToIec61850MMSCtlValue({.value = number}, cdc)), text) << number;
  }
}

// One letter for each component: a number, a quality, a time, an analogue value with one or two forms, a vector.
// Each number is 10 times the position of its component, plus its position within that.
Value Member(std::string_view letters) {
  std::vector<Value> components;
  for (const char letter : letters) {
    // The position is the count of components before the new one is added. In "2nqt" the first
    // holds 0 and 1 and the second is 10, so an expected number tells both the component and the
    // form within it.
    const auto number = [&](int part) { return Value::Integer(std::ssize(components) * 10 + part); };
    const auto one = [&](int part) { return Value::Structure({number(part)}); };
    components.push_back(letter == 'q'   ? Value::Bits(quality::kSize, quality::kTest)
                         : letter == 't' ? Value::UtcTime(42)
                         : letter == '1' ? one(0)
                         : letter == '2' ? Value::Structure({number(0), number(1)})
                         : letter == 'v' ? Value::Structure({one(0), one(1)})
                                         : number(0));
  }
  return Value::Structure(components);
}

TEST(MemberLayout, FindsValueQualityAndTime) {
  // Real components are numbered from 0 upwards, so -1 cannot be mistaken for one of them.
  constexpr int kNothing = -1;
  // clang-format off
  const std::tuple<CommonDataClass, const char*, const char*, int> kCases[] = {
      {SPS, "stVal", "nqtn", 0}, {DPS, "stVal", "nq", kNothing}, {INS, "stVal", "nnt", kNothing}, {ENS, "", "nqn", kNothing},
      {ACT, "general", "nqt", 0}, {ACT, "general", "nqt2", 0}, {ACT, "general", "nnqt", 0}, {ACT, "neut", "nnqt2", 10},
      {ACT, "phsC", "nnnnqt", 30}, {ACT, "neut", "nnnnqt", kNothing}, {ACT, "general", "nnnnnqt", kNothing},
      {ACD, "dirNeut", "nnnnnnnnnnqt", 90}, {ACD, "phsB", "nnnnnnnnqt", 40}, {ACD, "neut", "nnnnqt", 20},
      {ACD, "dirGeneral", "nnqt", 10}, {ACD, "phsA", "nnqt", kNothing},
      {MV, "mag.f", "1qt", 0}, {MV, "instMag.f", "1qt", kNothing}, {MV, "mag.f", "22qt", 11}, {MV, "instMag.i", "22qt", 0},
      {MV, "mag.f", "1nqt", 0}, {MV, "instMag.f", "1nqt", kNothing}, {MV, "mag.f", "11nqt", 10},
      {MV, "mag.i", "1qt", kNothing},
      {CMV, "cVal.ang.f", "vqt", 1}, {CMV, "cVal.mag.f", "vnqt", 0}, {CMV, "cVal.mag.f", "vnnqt", 0},
      {CMV, "instCVal.mag.f", "vnnqt", kNothing}, {CMV, "cVal.mag.f", "vvnnqt", 10}, {CMV, "cVal", "vqt", kNothing},
      {SAV, "instMag.f", "1qt", 0},
      {SPC, "stVal", "nqtn", 0}, {DPC, "stVal", "2nqt", 10}, {INC, "stVal", "2nnqtn", 20},
      {BSC, "valWTr.transInd", "2qt", 1}, {ISC, "valWTr.posVal", "2n2qt", 20},
      {APC, "mxVal.f", "21qt", 10}, {BAC, "setMag.f", "1qt", kNothing},
      {WYE, "phsA.cVal.mag.f", "vqt", kNothing}};
  // clang-format on
  for (const auto& [cdc, attribute, letters, expected] : kCases) {
    // A member does not name its components, so the layout follows from the class and the kinds in
    // sequence. For MV, "1qt" has one magnitude, which is taken as mag; instMag is then absent. In
    // "22qt" there are two, instMag comes first, and mag.f is the second form of the second
    // component: 11.
    const Value member = Member(letters);
    const auto reading = Iec61850Collector::ParseReportValuesToRedisRecord(cdc, attribute, member);
    // The number read identifies the component, and a missing reading is mapped to -1 so that both
    // outcomes compare in one line.
    EXPECT_EQ(reading ? reading->value->AsInteger() : kNothing, expected) << attribute << " of " << letters;
    // Quality and time must come from the same member as the value; a case that expects no reading
    // has nothing more to check.
    EXPECT_TRUE(!reading || (reading->quality == quality::kTest && reading->time_ms == 42));
  }
  // For SAV the time may be missing. The reading still carries one, later than the 42 used in the
  // members above.
  EXPECT_GT(Iec61850Collector::ParseReportValuesToRedisRecord(SAV, "instMag.f", Member("1q")).value().time_ms, 42u);
}

}  // namespace
}  // namespace Iec61850
