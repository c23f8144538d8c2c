/*
 * Checks how time tags of two, three, four and seven octets turn into Unix milliseconds, into each
 * other and into text. Tags are built from and compared as hex octets. They hold local time, so a
 * test that converts to or from Unix time first sets the zone with UseZone.
 */
#include "helpers.hpp"

namespace quorin::iec10x {
namespace {

constexpr std::int64_t kWinter = 1'700'000'000'123;  // Tuesday 2023-11-14 22:13:20.123 UTC
constexpr std::int64_t kSummer = 1'720'353'600'000;  // Sunday 2024-07-07 12:00 UTC

TEST(TimeTags, CarryLocalTimeWithoutTheSummerBit) {
  UseZone(kEasternEurope);
  // In the winter row 0x4E9B is 20123 ms, then come minute 13, hour 0 and 0x6F, which is weekday 3
  // above day 15. The last row needs more seconds than a signed 32-bit count holds.
  for (const auto& [ms, octets] : {std::pair{kWinter, "9B 4E 0D 00 6F 0B 17"},
                                   {kSummer, "00 00 00 0F E7 07 18"},
                                   {4'000'000'001'600, "80 A2 06 0A 42 0A 60"}}) {
    CP56Time2a tag;
    tag.SetUnixTime(ms);
    EXPECT_EQ(ToHex(tag.octets, " "), octets);
    EXPECT_EQ(tag.GetUnixTime(), ms);
  }
}

TEST(TimeTags, SettingClearsOnlyTheInvalidBit) {
  UseZone(kEasternEurope);
  auto tag = TagOf<CP56Time2a>("FF FF FF FF FF FF FF");
  tag.SetUnixTime(kWinter);
  // Minute 13 becomes 4D and hour 0 becomes E0: only bit 0x80 of the minute octet is cleared. The
  // summer bit stays set in winter, and the time still reads back unshifted.
  EXPECT_EQ(ToHex(tag.octets, " "), "9B 4E 4D E0 6F FB 97");
  EXPECT_EQ(tag.GetUnixTime(), kWinter);
}

TEST(TimeTags, ATimeOfDayIsAtMostAnHourAhead) {
  UseZone(kEasternEurope);
  constexpr std::int64_t kMinute = 60'000;
  constexpr std::int64_t kMidnight = 1'699'999'200'000;
  constexpr std::int64_t kAfterShortDay = 1'711'918'800'000;  // midnight after summer time began
  // At midnight 01:00 is 60 minutes ahead and stays today, but 01:01 would be 61 and falls back a
  // day, 1440 - 61 = 1379 minutes ago. The last day had 23 hours, so its 02:00 lies 21 hours back,
  // not 22.
  for (const auto& [now, octets, time] : {std::tuple{kMidnight - 1000, "0000 00 00", kMidnight},
                                          {kMidnight + 10 * kMinute, "0000 3B 17", kMidnight - kMinute},
                                          {kMidnight, "0000 00 01", kMidnight + 60 * kMinute},
                                          {kMidnight, "0000 01 01", kMidnight - 1379 * kMinute},
                                          {kAfterShortDay, "0000 00 02", kAfterShortDay - 21 * 60 * kMinute}}) {
    EXPECT_EQ(TagOf<CP32Time2a>(octets).RecentUnixTime(now), time) << octets;
  }
}

TEST(TimeTags, ZeroStandsForNowAndToday) {
  UseZone("UTC0");
  constexpr std::int64_t kDay = 86'400'000;
  const std::int64_t before = ::iec10x::UnixTimeNow();
  CP56Time2a now;
  now.SetUnixTime(0);
  const std::int64_t today = TagOf<CP32Time2a>("05 00 02 01").GetUnixTime() - 3'720'005;
  const std::int64_t after = ::iec10x::UnixTimeNow();

  // The tag takes whole seconds, so it may lag the clock by up to 999 ms.
  EXPECT_THAT(now.GetUnixTime(), testing::AllOf(testing::Gt(before - 1000), testing::Le(after)));
  EXPECT_EQ(now.milliseconds() % 1000, 0);
  // Either day is accepted, as midnight may pass between the two readings.
  EXPECT_THAT(today, testing::AnyOf(before / kDay * kDay, after / kDay * kDay));
}

TEST(TimeTags, ThreeOctetsAreCompletedToTheNearestInstant) {
  UseZone("UTC0");
  EXPECT_EQ(TagOf<CP24Time2a>("AC 0D 02").GetUnixTime(), 123'500);
  EXPECT_EQ(TagOf<CP24Time2a>("E8 03 3B").NearestUnixTime(kSummer + 5000), kSummer - 59'000);
  EXPECT_EQ(TagOf<CP24Time2a>("E8 03 00").NearestUnixTime(kSummer - 5000), kSummer + 1000);
  UseZone("NPT-5:45");
  // 12:00 UTC is 17:45 in this zone, so minute 44 is one minute back.
  EXPECT_EQ(TagOf<CP24Time2a>("00 00 2C").NearestUnixTime(kSummer), kSummer - 60'000);
}

TEST(TimeTags, ConversionsDropReservedBits) {
  const auto full = TagOf<CP56Time2a>("FF FF FF FF FF FF FF");
  EXPECT_EQ(ToHex(CP24Time2a(full).octets), "FFFFBF");
  EXPECT_EQ(ToHex(CP32Time2a(full).octets), "FFFFBF9F");
  EXPECT_EQ(ToHex(CP56Time2a(CP32Time2a(full)).octets), "FFFFBF1F000000");
}

TEST(TimeTags, Print) {
  EXPECT_EQ(Printed(TagOf<CP16Time2a>("E5 2E")), "12.5");
  EXPECT_EQ(Printed(TagOf<CP32Time2a>("E5 2E 03 04")), "4:3:12.5");
  // CD is minute 13 with both flag bits 0x80 and 0x40.
  EXPECT_EQ(Printed(TagOf<CP56Time2a>("9B 4E CD 80 6F 0B 17")), "2023-11-15 00:13:20.123 IV SB SU");
}

}  // namespace
}  // namespace quorin::iec10x
