/*
 * Checks how numbers are converted between the form a device uses and a double, as directed by a
 * format text such as SW16.FLOAT32. RetypeTag reads device bytes, while TypeTag and TypeRegisters
 * produce bytes and registers to write. TypeTag wraps or limits a number that is too large, so
 * refusing it is the part of CheckWritable, which has to be asked separately. CoilBits and PulseOf
 * do the bit work for coils and masked writes.
 */
#include "quorin/field/number_format.hpp"

#include <gmock/gmock.h>

#include <cmath>

namespace quorin::field {
namespace {

// The bytes stand in device order, high byte first, in the reading test and low byte first in the
// writing test.
struct Case {
  const char* format;
  const char* bytes;
  double value;
};

TEST(NumberFormat, ReadsDeviceBytes) {
  // No type means signed, and no size means 32 bits. SIGNED12 is cut to one whole byte, so its FF
  // is not read. SW8.SW16 first swaps the bytes in each word, 04 03 02 01 to 03 04 01 02, then the
  // words, to 01 02 03 04. The greatest UNSIGNED64 rounds to 2^64 because a double has 53 bits. A
  // BCD digit above 9 keeps its weight: 1A is 10 + 10 = 20.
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
  // 70000 is 0x11170 and keeps its low 16 bits, 1170; -5 wraps to FFFB. A fraction is cut off, so
  // 12.9 gives 12, and BCD16 keeps the last four digits. Numbers beyond 64 bits stop at the limit
  // of the type. A digital value is the low bit of the number and sits in the last byte here,
  // which is the first one in device order.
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
      // The bytes differ from one another, so a swap in the wrong place shows. The lowest is 00 to
      // keep the number exact in a double: from its top bit to its last set bit it spans 49 bits,
      // within the 53 there are.
      const double value = static_cast<double>(0x0102030405060700 >> (64 - 8 * size));
      Bytes device;
      for (const std::uint16_t word : TypeRegisters(format, value)) {
        // A register travels high byte first, which is the order RetypeTag expects.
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
  // An unknown type fails when the format is built, but a bad size fails only on use, hence the
  // construction outside the expectations. BCD2064 would be 258 bytes, so 300 are supplied to make
  // sure that the size, not a lack of data, is refused.
  for (const char* text : {"FLOAT16", "SIGNED4", "SIGNED72", "SIGNED-16", "BCD2064"}) {
    const NumberFormat format(text);
    EXPECT_THROW(RetypeTag(format, Bytes(300)), std::runtime_error) << text;
    EXPECT_THROW(TypeTag(format, 1), std::runtime_error) << text;
  }
  // NaN has no integer to convert to.
  for (const char* text : {"SIGNED", "UNSIGNED", "BCD", "DIGITAL"}) {
    EXPECT_THROW(TypeTag(NumberFormat(text), NAN), std::runtime_error) << text;
  }
  EXPECT_THROW(TypeTag(NumberFormat("BCD"), -1), std::runtime_error);
}

TEST(NumberFormat, RefusesToWriteWhatTheFormatCannotHold) {
  // The fraction is cut off before the check, so 65535.9 fits as 65535 and -0.5 as 0. A float may
  // lose precision, as with 1e-40, but not overflow.
  const std::pair<const char*, std::vector<double>> fits[] = {
      {"UNSIGNED16", {0, 65535, 65535.9, -0.5, 12.9}},
      {"SIGNED16", {-32768, 32767, -1}},
      {"UNSIGNED8", {255}},
      {"SIGNED64", {-0x1p63, 0x1p62}},
      {"UNSIGNED64", {0x1p63}},
      {"FLOAT", {3.4e38, -3.4e38, 1e-40}},
      {"DOUBLE", {1e308}},
      {"BCD16", {0, 9999}},
      {"BCD", {99}},
      {"DIGITAL", {0, 1, 1.5}},
  };
  for (const auto& [text, values] : fits) {
    for (const double value : values) EXPECT_NO_THROW(CheckWritable(NumberFormat(text), value)) << text << " " << value;
  }
  // These lie just past the limits where one exists: 2^63 is the first double above SIGNED64, as
  // 2^63 - 1 cannot be held exactly. FLOAT16 is refused for its size, whatever the value.
  const std::pair<const char*, std::vector<double>> refused[] = {
      {"UNSIGNED16", {70000, 65536, -1, NAN, INFINITY}},
      {"SIGNED16", {32768, -32769, 65535}},
      {"UNSIGNED8", {256}},
      {"SIGNED64", {0x1p63}},
      {"UNSIGNED64", {0x1p64, -1}},
      {"FLOAT", {1e39, -1e39, NAN}},
      {"DOUBLE", {INFINITY, NAN}},
      {"BCD16", {10000, -1}},
      {"BCD", {100}},
      {"DIGITAL", {2, -1, NAN}},
      {"FLOAT16", {1}},
  };
  for (const auto& [text, values] : refused) {
    for (const double value : values) {
      EXPECT_THROW(CheckWritable(NumberFormat(text), value), std::runtime_error) << text << " " << value;
    }
  }
  EXPECT_THAT([] { CheckWritable(NumberFormat("UNSIGNED16"), 70000); },
              testing::ThrowsMessage<std::runtime_error>("The value 70000 does not fit the unsigned format"));
}

TEST(NumberFormat, GivesCoilsOnlyWhatTheyHold) {
  EXPECT_EQ(CoilBits(1, 1), 1U);
  EXPECT_EQ(CoilBits(0, 1), 0U);
  // 0x201 has bits 9 and 0 set and so just fits ten coils. Beyond 32 coils the value is still
  // limited to 32 bits, which is why 2^32 is refused for 40.
  EXPECT_EQ(CoilBits(0x201, 10), 0x201U);
  EXPECT_EQ(CoilBits(0xFFFFFFFF, 40), 0xFFFFFFFFU);
  for (const auto& [value, count] :
       std::vector<std::pair<double, int>>{{2, 1}, {-1, 1}, {4, 2}, {0x1p32, 40}, {NAN, 1}, {INFINITY, 8}}) {
    EXPECT_THROW(CoilBits(value, count), std::runtime_error) << value << " " << count;
  }
}

TEST(NumberFormat, APulseWorksOnTheBitsOfItsField) {
  // field gives the width in bits and whether the top one is a sign; on and off are the present
  // value with the mask's bits set and cleared.
  struct PulseCase {
    double present, mask;
    BitField field;
    double on, off;
  };
  // -32763 is the word 8005; setting the bits of 6 gives 8007 = -32761, clearing them 8001 =
  // -32767. Bits outside the field are dropped first, so 256 in a field of one bit counts as 0.
  const PulseCase cases[] = {
      {5, 2, {16, false}, 7, 5},
      {7, 2, {16, false}, 7, 5},
      {-1, 0x8000, {16, true}, -1, 0x7FFF},  // the sign bit of a negative word
      {0x7FFF, 0x8000, {16, true}, -1, 0x7FFF},
      {-32763, 6, {16, true}, -32761, -32767},  // 8005, 8007, 8001
      {256, 1, {1, false}, 1, 0},               // one coil read under a wider format
      {0, 1, {1, false}, 1, 0},
      {-2, 1, {}, -1, -2},
  };
  for (const PulseCase& c : cases) {
    const PulseValues values = PulseOf(c.present, c.mask, c.field);
    EXPECT_EQ(values.on, c.on) << c.present << " " << c.mask;
    EXPECT_EQ(values.off, c.off) << c.present << " " << c.mask;
  }
  // A mask must lie within its field, be no negative number and fit 32 bits, and the present value
  // must be a number.
  EXPECT_THROW(PulseOf(0, 0x10000, {16, false}), std::runtime_error);
  EXPECT_THROW(PulseOf(0, 2, {1, false}), std::runtime_error);
  EXPECT_THROW(PulseOf(0, -1, {}), std::runtime_error);
  EXPECT_THROW(PulseOf(0, 0x1p32, {}), std::runtime_error);
  EXPECT_THROW(PulseOf(NAN, 1, {}), std::runtime_error);
}

TEST(NumberFormat, CountsRegisters) {
  // Half a register is cut off here, so BCD8 counts 0, whereas RegistersNeeded rounds up and gives
  // 1 for UNSIGNED8.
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
