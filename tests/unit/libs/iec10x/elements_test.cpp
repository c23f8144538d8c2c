#include <cmath>
#include <map>

#include "helpers.hpp"
#include "quorin/iec10x/information_object.hpp"

namespace quorin::iec10x {
namespace {

const std::string kCp24 = " 9B 4E 0D";
const std::string kCp56 = " 9B 4E 0D 00 6F 0B 17";

struct Sample {
  std::string octets;
  std::string record;  // without its time and addresses
};

std::map<int, Sample> Samples() {
  const struct {
    int plain, with_cp24, with_cp56;
    Sample sample;
  } families[] = {
      {1, 2, 30, {"91", "1.000000,bl,iv,type=sp"}},
      {3, 4, 31, {"62", "2.000000,nt,sb,type=dp"}},
      {5, 6, 32, {"C0 01", "-64.000000,ov,t,type=step"}},
      {7, 8, 33, {"01 02 03 F4 10", "4093837825.000000,bl,type=bs"}},
      {9, 10, 34, {"40 9C 20", "-25536.000000,sb,type=int"}},
      {11, 12, 35, {"D2 04 80", "1234.000000,iv,type=sca"}},
      {13, 14, 36, {"00 00 C0 3F 40", "1.500000,nt,type=float"}},
      {15, 16, 37, {"FE FF FF FF 25", "-2.000000,cy,sq=5,type=it"}},
      {21, 0, 0, {"FF 7F", "32767.000000,type=int"}},
      {45, 0, 58, {"85", "1.000000,cmd,qu=1,se,type=sp"}},
      {46, 0, 59, {"0A", "2.000000,cmd,qu=2,type=dp"}},
      {47, 0, 60, {"7D", "1.000000,cmd,qu=31,type=step"}},
      {48, 0, 61, {"00 80 85", "-32768.000000,cmd,ql=5,se,type=int"}},
      {49, 0, 62, {"FF FF 00", "-1.000000,cmd,ql=0,type=sca"}},
      {50, 0, 63, {"00 00 48 C1 7F", "-12.500000,cmd,ql=127,type=float"}},
      {51, 0, 64, {"00 00 00 80", "2147483648.000000,cmd,type=bs"}},
      {70, 0, 0, {"82", "nan"}},
      {100, 0, 0, {"15", "nan,qu=21"}},
      {101, 0, 0, {"45", "nan"}},
      {103, 0, 0, {kCp56, "nan"}},
      {104, 0, 107, {"AA 55", "nan"}},
      {106, 0, 0, {"E5 2E", "nan"}},
  };
  std::map<int, Sample> samples;
  for (const auto& [plain, with_cp24, with_cp56, sample] : families) {
    samples[plain] = sample;
    if (with_cp24) samples[with_cp24] = {sample.octets + kCp24, sample.record};
    if (with_cp56) samples[with_cp56] = {sample.octets + kCp56, sample.record};
  }
  return samples;
}

std::string Content(const InformationObject& object) {
  std::istringstream fields(object.toRedisRecord().Str());
  std::string content, field;
  std::getline(fields, content, ',');
  std::getline(fields, field, ',');
  while (std::getline(fields, field, ',')) {
    if (field != "asdu=0" && field != "cot=0" && field != "ioa=197121" && field != "org=0") content += "," + field;
  }
  return content;
}

TEST(Elements, EveryTypeIsDecodedAndEncoded) {
  UseZone(kEasternEurope);
  ASSERT_EQ(Samples().size(), 46u);
  for (const auto& [number, sample] : Samples()) {
    SCOPED_TRACE(number);
    const auto type = static_cast<AsduType>(number);
    const Bytes octets = FromHex("01 02 03 " + sample.octets);
    InformationObject object(3, type);
    EXPECT_THROW(object.Read(ByteView(octets).first(octets.size() - 1), false), ShortBuffer);
    EXPECT_EQ(object.Read(octets, false), std::ssize(octets));
    EXPECT_EQ(Content(object), sample.record);
    EXPECT_EQ(object.Create(), octets);
    if (sample.record.starts_with("nan")) continue;

    InformationObject sent(3, type);
    sent.time_synchronised = true;
    RedisRecord record = object.toRedisRecord();
    record.timestamp = 1'700'000'000'123;
    sent.fromRedisRecord(record);
    EXPECT_EQ(sent.Create(), octets);
  }
}

TEST(Elements, OtherTypesAreRefused) {
  const auto samples = Samples();
  for (int number = 0; number < 256; ++number) {
    if (samples.contains(number)) continue;
    const auto type = static_cast<AsduType>(number);
    EXPECT_THROW(AsduConversion().Set(Bytes(20), type), std::bad_alloc) << number;
    EXPECT_THROW(AsduConversion().GetVector(type), std::bad_alloc) << number;
  }
}

TEST(Elements, MissingAndOversizedValuesAreEncoded) {
  const struct {
    int type;
    double value;
    const char* octets;
  } cases[] = {
      {1, NAN, "40"},
      {4, NAN, "40 00 00 80"},
      {13, NAN, "00 00 C0 7F 40"},
      {37, NAN, "00 00 00 00 80 00 00 80 00 00 00 00"},
      {100, NAN, "14"},
      {106, NAN, "00 00"},
      {5, -1.9, "7F 00"},
      {9, 40000, "40 9C 00"},
      {15, 4294967295, "FF FF FF FF 00"},
      {7, 1e300, "00 00 00 00 00"},
      {11, -HUGE_VAL, "00 00 00"},
      {13, 1e300, "00 00 80 7F 00"},
  };
  for (const auto& [type, value, octets] : cases) {
    AsduConversion element;
    element.SetValue(value);
    EXPECT_EQ(ToHex(element.GetVector(static_cast<AsduType>(type)), " "), octets) << type;
  }
}

TEST(Elements, TypesAndCausesPrint) {
  EXPECT_EQ(Printed(AsduType::F_DR_TA_1), "F_DR_TA_1");
  EXPECT_EQ(Printed(static_cast<AsduType>(22)), "NA (22)");
  EXPECT_EQ(Printed(INTERROGATED_GROUP_16), "Station interrogation of group 16 (36)");
  EXPECT_EQ(Printed(static_cast<CotType>(38)), "Counter request of group 1 (38)");
  EXPECT_EQ(Printed(static_cast<CotType>(42)), "Unknwon cause of transmission (42)");
}

}  // namespace
}  // namespace quorin::iec10x
