#include <gtest/gtest.h>

#include "meters/elgama/blocks_codec.hpp"
#include "meters/iec62056_21_codec.hpp"

namespace quorin::elgama {
namespace {

std::string Decoded(int model, std::uint32_t code, const std::string& hex, IEC_62056_Meter_Parameters meter = {}) {
  std::ostringstream text;
  for (const Reading& reading : FindDecoder(model, code)({FromHex(hex), meter})) text << reading.value << " ";
  return text.str();
}

TEST(Elgama, Frames) {
  EXPECT_EQ(EncodeRequest(12345678, 9, 2), FromHex("0D 78 56 34 12 00 00 00 01 09 00 08 B8"));
  const std::pair<const char*, int> cases[] = {{"", -5},
                                               {"00", -18},
                                               {"0E 785634120000 00 02 0900 08B8", -18},
                                               {"0D 785634120000 00 02 0900 08B8", -6},
                                               {"0D 785634120000 00 01 0900 08B8", -7}};
  for (const auto& [frame, code] : cases) {
    try {
      DecodeAnswer(FromHex(frame), 1);
      ADD_FAILURE() << frame;
    } catch (const ProtocolError& error) {
      EXPECT_EQ(error.code(), code);
    }
  }
}

TEST(Elgama, Blocks) {
  const std::string average = "00000000000000000000 0000000001000020";
  EXPECT_EQ(Decoded(kEpqs, 0x810010, average + "6400 C800 2C01 FFFF"), "300 200 100 200 300 ");
  EXPECT_EQ(Decoded(kEpqs, 0x10, average + "6400 FFFF"), "100 nan 100 ");
  EXPECT_EQ(Decoded(kEpqm, 0x10C, "02 0100 0200 0300 0400", {.p_multiplier = 10}), "20 40 60 80 ");
  EXPECT_EQ(Decoded(kGama300, 1, "000000000000 0100 0200", {2, 3, 0.5}), "3 0 0 0 6 ");
  EXPECT_EQ(Decoded(kTemperatureUnit, 0x11, "00000000 0102 FF 05 0001"), "0 258 -1 5 1 ");
  EXPECT_THROW(Decoded(kGama300, 1, "000000000000 0100 0200 0300", {2, 3, 0.5}), ProtocolError);
  EXPECT_EQ(FindDecoder(kEpqs, 0x80020), nullptr);
}

TEST(Elgama, AZeroDivisorSpoilsOnlyItsOwnCoefficient) {
  IEC_62056_Meter_Parameters meter;
  METER_GAMA300_Decode_Parameters_1({FromHex("00000000 00 15 0000803F 0000803F")}, meter);
  EXPECT_THROW(Decoded(kGama300, 1, "000000000000 0100 0200", meter), std::bad_optional_access);
  EXPECT_EQ(Decoded(kGama300, 7, "01000000 02000000 03000000 04000000", meter), "10 20 30 40 ");
}

TEST(Iec62056_21, ABlockNeedsBothItsMarks) {
  EXPECT_EQ(iec62056_21_ns::bcc("\002\003"), 3);
  for (const char* block : {"x\003", "\002x", "\003\002"}) EXPECT_FALSE(iec62056_21_ns::bcc(block));
}

}  // namespace
}  // namespace quorin::elgama
