#include "helpers.hpp"
#include "quorin/iec10x/information_object.hpp"

namespace quorin::iec10x {
namespace {

InformationObject From(AsduType type, const std::string& record, bool synchronised = true) {
  InformationObject object(1, type);
  object.time_synchronised = synchronised;
  object.fromRedisRecord(RedisRecord::Parse(record));
  return object;
}

TEST(Records, ComeBackUnchangedInSummerAndWinter) {
  UseZone(kEasternEurope);
  for (const std::string time : {"1700000000123", "1720353600999"}) {
    const std::string text = "12.500000," + time + ",asdu=513,cot=7,cotn,ioa=200,org=9,type=float";
    InformationObject object = From(AsduType::M_ME_TF_1, text);
    const Bytes octets = object.Create();
    object.conversion = {};
    object.Read(octets, false);
    EXPECT_EQ(Printed(object), text);
  }
}

// A tag carries local time without the summer-time bit, so in the hour that repeats in autumn it names two instants.
TEST(Records, KeepTheirTimeInTheHourThatRepeats) {
  UseZone(kEasternEurope);
  for (const std::string time : {"1698539400000", "1698543000123"}) {  // 03:30 summer time and 03:30 winter time
    const std::string text = "12.500000," + time + ",asdu=513,cot=3,ioa=200,org=0,type=float";
    EXPECT_EQ(From(AsduType::M_ME_TF_1, text, false).toRedisRecord().Str(), text);
  }
  // A tag that has changed since is the object's time.
  InformationObject object = From(AsduType::M_ME_TF_1, "1,1698539400000,cot=3");
  object.conversion.time->set_minute(31);
  EXPECT_EQ(object.toRedisRecord().timestamp, 1698539460000);
  object.Read(object.Create(), false);
  EXPECT_EQ(object.toRedisRecord().timestamp, 1698539460000);
}

TEST(Records, DoubtfulValuesAndTimesAreMarked) {
  UseZone("UTC0");
  EXPECT_EQ(ToHex(From(AsduType::M_SP_NA_1, "1,0,er").Create()), "00C1");
  EXPECT_EQ(ToHex(From(AsduType::M_SP_TA_1, "1,61000").Create()), "0001E80301");
  EXPECT_EQ(ToHex(From(AsduType::M_SP_TA_1, "1,61000", false).Create()), "0001E80381");
  EXPECT_EQ(ToHex(From(AsduType::M_SP_TA_1, "1,0").Create()), "0001000080");
}

TEST(Records, AReusedObjectKeepsOnlyItsAddresses) {
  InformationObject object = From(AsduType::C_SC_NA_1, "1,5,cotn,ioa=7,qu=3,se");
  object.fromRedisRecord(RedisRecord::Parse("0,0"));
  EXPECT_EQ(ToHex(object.Create()), "0700");
  EXPECT_FALSE(object.negative || object.conversion.time);
  EXPECT_ANY_THROW(object.fromRedisRecord(RedisRecord::Parse("0,0,qu=long")));
}

TEST(Records, TheInterrogationQualifierIsReadFromQoi) {
  EXPECT_EQ(ToHex(From(AsduType::C_IC_NA_1, "0,0,qoi=21,qu=22").Create()), "0015");
}

TEST(Records, WithoutAFullTagTheTimeComesFromTheClock) {
  UseZone(kEasternEurope);
  const auto time_of = [](AsduType type, const char* octets) {
    InformationObject object(1, type);
    object.Read(FromHex(octets), false);
    return static_cast<std::int64_t>(object.toRedisRecord().timestamp);
  };
  const std::int64_t before = ::iec10x::UnixTimeNow();
  const std::int64_t untagged = time_of(AsduType::M_SP_NA_1, "01 01");
  const std::int64_t zero_tag = time_of(AsduType::M_SP_TA_1, "01 01 00 00 00");
  const std::int64_t tagged = time_of(AsduType::M_SP_TA_1, "01 01 AC 0D 02");
  const std::int64_t after = ::iec10x::UnixTimeNow();

  const auto near_now = [&](int ms) { return testing::AllOf(testing::Ge(before - ms), testing::Le(after + ms)); };
  EXPECT_THAT(untagged, near_now(0));
  EXPECT_THAT(zero_tag, near_now(0));
  EXPECT_THAT(tagged, near_now(1'800'000));
  EXPECT_EQ(tagged % 3'600'000, 123'500);
}

}  // namespace
}  // namespace quorin::iec10x
