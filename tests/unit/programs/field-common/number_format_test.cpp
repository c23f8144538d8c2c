#include "quorin/field/number_format.hpp"

#include <gmock/gmock.h>

#include <cmath>

namespace quorin::field {
namespace {

struct Case {
  const char* format;
  const char* bytes;
  double value;
};

TEST(NumberFormat, ReadsDeviceBytes) {
  const Case cases[] = {
      {"", "FF FF FF FE", -2},
      {"16", "FF FE", -2},
      {"UNSIGNED16", "FF FE", 65534},
      {"STRING_S16", "FF FE", -2},
      {"SIGNED12", "80 FF", -128},
      {"GSIGNED32", "00 01 00 02", 65538},
      {"SW8.UNSIGNED16", "34 12", 0x1234},
      {"SW8.SW16.SIGNED32", "04 03 02 01", 0x01020304},
      {"SW32.UNSIGNED64", "00 00 00 02 00 00 00 01", 0x100000002},
      {"UNSIGNED64", "FF FF FF FF FF FF FF FF", 0x1p64},
      {"SIGNED64", "FF FF FF FF FF FF FF FF", -1},
      {"SW16.FLOAT32", "00 00 41 20", 10},
      {"SW.FLOAT", "41 20 00 00", 10},
      {"DOUBLE", "C0 04 00 00 00 00 00 00", -2.5},
      {"BCD16", "12 34", 1234},
      {"BCD", "1A", 20},
      {"DIGITAL", "01", 1},
      {"DIGITAL", "02 01 01 01", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(RetypeTag(NumberFormat(c.format), FromHex(c.bytes)), c.value) << c.format;
}

TEST(NumberFormat, WritesLeastSignificantByteFirst) {
  const Case cases[] = {
      {"SIGNED16", "FE FF", -2},
      {"UNSIGNED16", "70 11", 70000},
      {"UNSIGNED16", "FB FF", -5},
      {"UNSIGNED32", "0C 00 00 00", 12.9},
      {"UNSIGNED64", "FF FF FF FF FF FF FF FF", 1e30},
      {"SIGNED64", "00 00 00 00 00 00 00 80", -1e30},
      {"SW16.SIGNED32", "01 00 02 00", 65538},
      {"FLOAT", "FF FF 7F 7F", 1e39},
      {"FLOAT", "00 00 80 FF", -1e39},
      {"DOUBLE", "FF FF FF FF FF FF EF 7F", INFINITY},
      {"BCD16", "34 12", 991234},
      {"DIGITAL", "00 00 00 01", -1},
      {"DIGITAL16", "00 00", 2},
      {"DIGITAL16", "00 01", 4e9},
  };
  for (const Case& c : cases) EXPECT_EQ(TypeTag(NumberFormat(c.format), c.value), FromHex(c.bytes)) << c.format;
}

TEST(NumberFormat, EverySizeAndSwapReadsBackAsWritten) {
  for (const std::string swaps : {"", "SW8.", "SW16.", "SW32.", "SW8.SW16.SW32."}) {
    for (int size = 1; size <= 8; ++size) {
      const NumberFormat format(swaps + "UNSIGNED" + std::to_string(8 * size));
      const double value = static_cast<double>(0x0102030405060700 >> (64 - 8 * size));
      Bytes device;
      for (const std::uint16_t word : TypeRegisters(format, value)) {
        device.push_back(word >> 8);
        device.push_back(word & 0xFF);
      }
      EXPECT_EQ(RetypeTag(format, device), value) << swaps << size;
    }
  }
}

TEST(NumberFormat, RefusesWhatItCannotConvert) {
  EXPECT_THAT([] { NumberFormat("SINGED16"); },
              testing::ThrowsMessage<std::runtime_error>("Invalid number size: SINGED16"));
  for (const char* text : {"FLOAT16", "SIGNED4", "SIGNED72", "SIGNED-16", "BCD2064"}) {
    const NumberFormat format(text);
    EXPECT_THROW(RetypeTag(format, Bytes(300)), std::runtime_error) << text;
    EXPECT_THROW(TypeTag(format, 1), std::runtime_error) << text;
  }
  for (const char* text : {"SIGNED", "UNSIGNED", "BCD", "DIGITAL"}) {
    EXPECT_THROW(TypeTag(NumberFormat(text), NAN), std::runtime_error) << text;
  }
  EXPECT_THROW(TypeTag(NumberFormat("BCD"), -1), std::runtime_error);
}

TEST(NumberFormat, CountsRegisters) {
  const std::pair<const char*, int> cases[] = {{"BCD", 1}, {"DIGITAL", 2}, {"DOUBLE", 4}, {"SIGNED16", 1}, {"BCD8", 0}};
  for (const auto& [text, count] : cases) EXPECT_EQ(NumberFormat(text).register_count, count) << text;

  // What a write must carry: a digital value is one bit of the first register.
  const std::pair<const char*, int> needed[] = {{"BCD", 1},      {"DIGITAL", 1}, {"DIGITAL32", 1},  {"UNSIGNED8", 1},
                                                {"SIGNED16", 1}, {"SIGNED", 2},  {"UNSIGNED32", 2}, {"FLOAT", 2},
                                                {"SIGNED48", 3}, {"DOUBLE", 4}};
  for (const auto& [text, count] : needed) EXPECT_EQ(RegistersNeeded(NumberFormat(text)), count) << text;
}

}  // namespace
}  // namespace quorin::field
