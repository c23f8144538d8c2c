/*
 * Decodes M-Bus records and frames given as hex, and checks that damaged ones throw.
 */
#include <gtest/gtest.h>

#include "quorin/mbus/records.hpp"

namespace quorin::mbus {
namespace {

std::string ValuesOf(const std::string& records) {
  // The records follow a fixed header of twelve bytes. A record without a value leaves an empty
  // place between two bars.
  const Frame frame{Frame::Type::kLong, 8, 1, kVariableData, FromHex("78563412 2440 01 07 55 00 0000" + records)};
  std::string text;
  for (const Record& record : Decode(frame).records) text += record.value + "|";
  return text;
}

TEST(Mbus, Records) {
  // Numbers arrive low byte first: the BCD bytes 12 F0 read as F012, where the leading F is a
  // minus sign, hence -12.
  const std::pair<const char*, const char*> cases[] = {
      {"03 13 FEFFFF 2F 00 13 05 13 00004841", "-2||12.500000|"},
      {"0A 13 12F0 3A 13 DDEB 0A 13 A312", "-12|EBDD|Bad BCD 12A3|"},
      {"02 6C 7F1C 06 6D 1E0B0BCD1300 04 FD70 8B0BCD13", "2011-12-31|2014-03-13T11:11:30|1900-01-00T00:00:00|"},
      {"81 80 01 FC 02 4852 74 05 0D 13 C2 3412 0F 0102", "5|12 34|01 02|"},
      {"01 13 01 1F 0113", "1|"}};
  for (const auto& [records, values] : cases) EXPECT_EQ(ValuesOf(records), values);
  for (const char* bad : {"04 13 0102", "0D 13 05 41", "81 8080808080808080808000 13 01"}) {
    EXPECT_THROW(ValuesOf(bad), DecodeError) << bad;
  }
}

TEST(Mbus, FramesAreChecked) {
  Frame frame;
  // A length of 3 makes a frame of 9 bytes. Five are there, so 4 are still missing.
  EXPECT_EQ(Parse(FromHex("68 03 03 68 08"), frame), 4u);
  for (const char* bad : {"00", "68 03 04 68", "10 5B 01 5D 16", "10 5B 01 5C 17", "68 03 03 68 09 01 72 7C 16"}) {
    EXPECT_THROW(Parse(FromHex(bad), frame), DecodeError) << bad;
  }
}

}  // namespace
}  // namespace quorin::mbus
