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

// The year octet counts 2000 to 2099 in local time: within them a record's time goes out as it is, outside it goes out
// marked invalid. Either way the object keeps the record's time, so that a record made of the object goes out alike.
TEST(Records, KeepTheirTimeAndMarkWhatTheYearOctetCannotHold) {
  for (const auto& [zone, time, octets] : {
           std::tuple{"UTC0", 946684800000LL, "00 00 00 00 C1 01 00"},  // Saturday 2000-01-01 00:00
           {"UTC0", 978220800000LL, "00 00 00 00 FF 0C 00"},            // Sunday 2000-12-31
           {"UTC0", 4102444799999LL, "5F EA 3B 17 9F 0C 63"},           // Thursday 2099-12-31 23:59:59.999
           {"UTC0", 4102444800000LL, "00 00 80 00 A1 01 00"},           // 2100-01-01, invalid
           {"UTC0", 946684799999LL, "5F EA BB 17 BF 0C 63"},            // 1999-12-31 23:59:59.999, invalid
           {"UTC0", 61000LL, "E8 03 81 00 81 01 46"},                   // 1970-01-01 00:01:01, invalid
           {"UTC0", 5000000000000LL, "20 4E B5 08 AB 06 1C"},           // 2128-06-11, invalid
           {kEasternEurope, 946684800000LL, "00 00 00 02 C1 01 00"},    // 02:00 local, 2000
           {"EST5", 946702800000LL, "00 00 00 00 C1 01 00"},            // midnight local, 2000
           {"EST5", 946688400000LL, "00 00 80 14 BF 0C 63"},            // 20:00 local, 1999, invalid
       }) {
    UseZone(zone);
    for (const bool synchronised : {true, false}) {
      const std::string text = "1.000000," + std::to_string(time) + ",cot=3";
      InformationObject object = From(AsduType::M_SP_TB_1, text, synchronised);
      Bytes tag = FromHex(octets);
      if (!synchronised) tag[2] |= 0x80;
      const std::string expected = ToHex(tag, " ");
      EXPECT_EQ(ToHex(object.Create(), " ").substr(6), expected) << zone << " " << time;
      const RedisRecord record = object.toRedisRecord();
      EXPECT_EQ(static_cast<std::int64_t>(record.timestamp), time) << zone;
      EXPECT_EQ(ToHex(From(AsduType::M_SP_TB_1, record.Str(), synchronised).Create(), " ").substr(6), expected);
    }
  }
}

// A time before 1970 must not come back as one that no record text can hold, nor as one that goes out valid.
TEST(Records, ATimeBefore1970ComesBackAsTheEarliestThatATextHolds) {
  UseZone(kEasternEurope);
  const InformationObject object = From(AsduType::M_ME_TF_1, "1,-5,cot=3");
  EXPECT_TRUE(object.conversion.time->invalid());
  const RedisRecord record = object.toRedisRecord();
  EXPECT_EQ(record.timestamp, 1u);
  EXPECT_TRUE(From(AsduType::M_ME_TF_1, record.Str()).conversion.time->invalid());
}

TEST(Records, DoubtfulValuesAndTimesAreMarked) {
  UseZone("UTC0");
  EXPECT_EQ(ToHex(From(AsduType::M_SP_NA_1, "1,0,er").Create()), "00C1");
  EXPECT_EQ(ToHex(From(AsduType::M_SP_TA_1, "1,946684861000").Create()), "0001E80301");
  EXPECT_EQ(ToHex(From(AsduType::M_SP_TA_1, "1,946684861000", false).Create()), "0001E80381");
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

// The text of an object's record is written without the record, but is that record's, whatever the type and flags.
TEST(Records, TheirTextIsWrittenAsTheRecordWritesIt) {
  UseZone(kEasternEurope);
  for (int number = 0; number < 128; ++number) {
    const auto type = static_cast<AsduType>(number);
    for (const char* text :
         {"-12.5,1700000000123,asdu=513,cot=7,cotn,org=255,qu=3,ql=5,sq=9,se,t,ov,bl,sb,nt",
          "nan,1698539400000,cot=20,iv,ca,cy,er", "65535,61000,cot=3,qoi=21", "1e300,5000000000000,org=-3"}) {
      InformationObject object(3, type);
      object.ioa = 0xABCDEF;
      object.fromRedisRecord(RedisRecord::Parse(text));
      std::string written = "before";
      object.AppendRecordText(written);
      EXPECT_EQ(written, "before" + object.toRedisRecord().Str()) << number << " " << text;
    }
  }
}

// Read in place or parsed, a plain text makes the same object.
TEST(Records, ComeAliveAlikeFromTheirTextInPlace) {
  UseZone(kEasternEurope);
  for (const AsduType type : {AsduType::M_SP_TB_1, AsduType::M_ME_TF_1, AsduType::M_IT_TB_1, AsduType::C_DC_TA_1,
                              AsduType::C_SE_NC_1, AsduType::C_IC_NA_1, AsduType::M_ST_TB_1}) {
    for (const std::string text :
         {"1,1700000000123,asdu=513,cot=7,cotn,org=255,qu=3,ql=5,sq=9,se,t,ov,bl,sb,nt", "-3.5,0,qoi=21,iv,er,ca,cy",
          "2,61000,ioa=4294967295,cot=-1,org=+1,sq=300", "1,5,cot=20,qu=1,qu=2,ql=x,ql=3,sq=3\t"}) {
      RecordText in_place;
      ASSERT_TRUE(in_place.Read(text)) << text;
      InformationObject read(3, type);
      InformationObject parsed(3, type);
      const auto convert = [&](InformationObject& object, const auto& record) {
        try {
          object.fromRedisRecord(record);
        } catch (const std::exception& error) {
          return std::string(error.what());
        }
        return Printed(object) + " " + ToHex(object.Create());
      };
      // A time of 0 is the time of reading, which may move on by a millisecond between the two: then read again.
      std::string from_text = convert(read, in_place);
      std::string from_record = convert(parsed, RedisRecord::Parse(text));
      if (from_text != from_record) {
        from_text = convert(read, in_place);
        from_record = convert(parsed, RedisRecord::Parse(text));
      }
      EXPECT_EQ(from_text, from_record) << static_cast<int>(type) << text;
    }
  }
}

}  // namespace
}  // namespace quorin::iec10x
