/*
 * Checks the decoders for meter blocks against hand-written bytes. Most tests take a decoder from
 * FindDecoder by model and request code, run it on a block with a set of meter coefficients and
 * compare the readings that come out; others call a decode function directly. The coefficients are
 * themselves decoded from parameter blocks into an IEC_62056_Meter_Parameters, which later
 * decoding multiplies by. Times go through HEXtoTime, which gives 0 for a field it can't accept.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "meters/elgama/blocks_codec.hpp"
#include "meters/iec62056_21_codec.hpp"

namespace quorin::elgama {
namespace {

// Each value is followed by a space, the last one too, so expected texts end in a space. The code
// only selects the decoder and isn't passed on to it. A code without a decoder must not be used
// here, because the null that FindDecoder returns would be called.
std::string Decoded(int model, std::uint32_t code, const std::string& hex, IEC_62056_Meter_Parameters meter = {}) {
  std::ostringstream text;
  for (const Reading& reading : FindDecoder(model, code)({FromHex(hex), meter})) text << reading.value << " ";
  return text.str();
}

TEST(Elgama, Frames) {
  // The serial number goes out as decimal digits, lowest pair first: 12345678 becomes 78 56 34 12.
  // The first byte, 0D, is the length of the whole frame, 13 bytes.
  EXPECT_EQ(EncodeRequest(12345678, 9, 2), FromHex("0D 78 56 34 12 00 00 00 01 09 00 08 B8"));
  // The codes tell the failures apart: nothing received gives -5, and a length byte that disagrees
  // with the size gives -18 (0E is 14, but 13 bytes follow the quotes). The fourth frame differs
  // from the request above in one byte but keeps its check bytes, hence -6. The last is that
  // request itself, so its check bytes fit and it fails later, with -7.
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
  // The latest value and the one before it come first, then the whole series in block order. The
  // FFFF at the end is left out, so 100, 200, 300 gives 300 200 and then 100 200 300. With a
  // single value there is none before it, and the second reading is nan.
  EXPECT_EQ(Decoded(kEpqs, 0x810010, average + "6400 C800 2C01 FFFF"), "300 200 100 200 300 ");
  EXPECT_EQ(Decoded(kEpqs, 0x10, average + "6400 FFFF"), "100 nan 100 ");
  // The leading byte is a plain factor here: 1 * 2 * 10 = 20.
  EXPECT_EQ(Decoded(kEpqm, 0x10C, "02 0100 0200 0300 0400", {.p_multiplier = 10}), "20 40 60 80 ");
  // The three coefficients multiply to 2 * 3 * 0.5 = 3. Two values are spread over five readings,
  // with zeros between them; three values, as in the throwing case below, fit no layout.
  EXPECT_EQ(Decoded(kGama300, 1, "000000000000 0100 0200", {2, 3, 0.5}), "3 0 0 0 6 ");
  // This unit sends the high byte first, 0102 being 258, and its single bytes are signed, FF being
  // -1.
  EXPECT_EQ(Decoded(kTemperatureUnit, 0x11, "00000000 0102 FF 05 0001"), "0 258 -1 5 1 ");
  EXPECT_THROW(Decoded(kGama300, 1, "000000000000 0100 0200 0300", {2, 3, 0.5}), ProtocolError);
  EXPECT_EQ(FindDecoder(kEpqs, 0x80020), nullptr);
}

// Byte n holds n + 1, so that a value taken from the wrong place shows. `changes` are put over that.
Bytes Counting(std::size_t size, const std::map<std::size_t, std::string>& changes = {}) {
  // The size must stay below 256 for the bytes to remain distinct, and each change must fit inside
  // it, since the copy doesn't check the end.
  Bytes data(size);
  std::iota(data.begin(), data.end(), 1);
  for (const auto& [at, hex] : changes) std::ranges::copy(FromHex(hex), data.begin() + static_cast<long>(at));
  return data;
}

// Eight bytes that make the decoder scale the values belonging to them by k. Six different k in
// one block therefore show which group a value was taken from. k must be a single digit, or the
// hex text would no longer be eight bytes.
std::string Times(int k) { return "00000000 0" + std::to_string(k) + "00 00 20"; }

TEST(Elgama, EveryLayoutEndsWhereItsBlockDoes) {
  // Distinct primes, so that a product reveals its factors: 30 is 2 * 3 * 5 and 42 is 2 * 3 * 7.
  const IEC_62056_Meter_Parameters meter{2, 3, 5, 7, 11, 13};
  const Bytes instant =
      Counting(54, {{0, "01 02 0000407F 00000080"}, {22, "00000081 0000007F"}, {38, "00000080"}, {53, "82"}});
  const Bytes epqs = Counting(
      96, {{4, Times(1) + Times(2) + Times(3) + Times(4) + Times(5) + Times(6)}, {82, "FFFF FEFF"}, {94, "FFFF"}});
  // `values` maps the index of a reading to what it must be, usually near the ends of the block,
  // where a wrong offset or width shows. Code 0x106 has one leading byte and 16 values of three
  // bytes: bytes 1 to 3 hold 02 03 04, read as 0x040302, and bytes 46 to 48 give the last,
  // 0x31302F. What a field of ones means depends on the code: 0xD0032 turns FFFF into 0, while
  // 0x270 has it as -1 in one place and 65535 in another.
  const struct {
    int model;
    std::uint32_t code;
    Bytes data;
    std::size_t count;
    std::map<std::size_t, double> values;
  } cases[] = {
      {kEpqm, 0x106, Counting(49), 16, {{0, 0x040302 * 10}, {15, 0x31302F * 10}}},
      {kEpqm, 0x107, Counting(65, {{61, "78563412"}}), 16, {{0, 50403020}, {15, 123456780}}},
      {kEpqm,
       0x8,
       Counting(97, {{0, "02 563412000000"}, {91, "01000000 0099"}}),
       16,
       {{0, 12345600}, {15, 99000000000100}}},
      {kEpqm, 0x9, instant, 14, {{0, -1500}, {1, 2000}, {5, -4000}, {6, 10}, {9, 200}, {12, 133.63f}, {13, 53}}},
      {kEpqm, 0x10E, Counting(33, {{0, "02"}}), 16, {{15, 0x2120 * 14}}},
      {kEpqm, 0x8105, Counting(97), 48, {{47, 0x6160 * 7}}},
      {kEpqs, 0xC0036, Counting(23, {{4, "02"}, {7, Times(2) + "10270000 FFFFFFFF"}}), 2, {{0, 20000}, {1, 0}}},
      {kEpqs, 0xD0032, Counting(19, {{4, "02"}, {7, Times(2) + "FFFF FEFF"}}), 2, {{0, 0}, {1, 0xFFFE * 2}}},
      {kEpqs, 0x15, Counting(66, {{10, Times(1)}, {64, "FEFF"}}), 26, {{0, -2}, {1, 0x403F}, {2, 0x1413}, {25, -2}}},
      {kEpqs, 0x270, epqs, 22, {{0, 0x3635}, {3, 0x3C3B * 2}, {6, 0x4241 * 3}, {15, -4}, {16, -10}, {21, 0xFFFF * 6}}},
      {kGama300, 0x101, Counting(12, {{10, "FFFF"}}), 6, {{0, 0x0201 * 42}, {5, -42}}},
      {kGama300, 0x201, Counting(24), 6, {{2, 0x0C0B0A09 * 11.0}, {3, 0x100F0E0D * 19.5}}},
      {kGama300, 0x301, FromHex("40 32"), 1, {{0, 50.25}}},
      {kGama300, 0x1040A, Counting(5), 1, {{0, 5}}},
      {kGama300, 0x30008, Counting(24, {{18, "500000000000"}}), 4, {{3, 30}}},
      {kGama300, 0x3010D, Counting(12), 4, {{3, 0x0B0A * 30}}},
      {kGama300, 0x3010E, Counting(16), 4, {{3, 0x0E0D * 30}}},
      {kGama300, 0x105, Counting(16), 8, {{7, 0x100F * 12}}},
      {kGama300, 0x1, Counting(18), 8, {{1, 0}, {2, 0x0A09 * 30}, {5, 0}, {7, 0x1211 * 30}}},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(testing::Message() << one.model << " " << std::hex << one.code);
    const Decoder decoder = FindDecoder(one.model, one.code);
    ASSERT_NE(decoder, nullptr);
    const Readings readings = decoder({one.data, meter, {}, one.code});
    // This must stop the test, because the indexes used below are not checked against the size.
    ASSERT_EQ(readings.size(), one.count);
    for (const auto& [at, value] : one.values) EXPECT_DOUBLE_EQ(readings[at].value, value) << at;
    // One byte less has to be noticed, not read past. This is why each block above has exactly the
    // size of its layout.
    EXPECT_THROW(decoder({ByteView(one.data).first(one.data.size() - 1), meter}), DecodeError);
  }
}

TEST(Elgama, Coefficients) {
  IEC_62056_Meter_Parameters meter;
  // The ratios have their high byte first, so 0102 is 258, and the final 02 is a power of ten,
  // giving the 100.
  METER_EPQM_Decode_Parameters({Counting(14, {{9, "0102 0003 02"}})}, meter);
  EXPECT_EQ(meter.p_multiplier, 258 * 3 * 100 * 7);
  // The same object is used again: a zero ratio has to bring the p_multiplier of the first call,
  // 541800, back to 1.
  METER_EPQM_Decode_Parameters({Counting(14, {{9, "0000 0003 02"}})}, meter);
  EXPECT_EQ(std::tuple(meter.u_multiplier, meter.i_multiplier, meter.p_multiplier), std::tuple(1, 3, 1));
  METER_GAMA300_Decode_Parameters_1({FromHex("00000000 0A 15 0000803F 00000040")}, meter);
  METER_GAMA300_Decode_Parameters_2({FromHex("00 0400 0100 00000080 00008081")}, meter);
  // The two ratios are little-endian floats from the first block: 0000803F is 1 and 00000040 is 2.
  EXPECT_EQ(std::tuple(meter.u_ratio, meter.i_ratio, meter.demand_factor), std::tuple(1, 2, 9));
  EXPECT_EQ(std::tuple(meter.u_multiplier, meter.i_multiplier, meter.p_multiplier), std::tuple(2, 4, 0.25));
}

TEST(Elgama, MaximaOfThePeriodBeforeNewYearFallInDecember) {
  const auto time_of = [](std::uint32_t code) {
    const std::tm new_year{.tm_mday = 1, .tm_year = 121};
    // The reference date is 1 January 2021, so the maxima belong to December 2020. Code 0x10D puts
    // the time on the last day, 30 days after the 1st; 0x10E puts it on the 10th, nine days after.
    const Readings maxima = FindDecoder(kGama300, code)({Counting(16, {{2, "6B 09"}}), {1, 1, 1}, new_year, code});
    return maxima.front().time - HEXtoTime(FromHex("0000 8129"), 0, new_year);  // 1 December 2020
  };
  EXPECT_EQ(time_of(0x10D), 30 * 86400 + 13 * 3600 + 3 * 60);
  EXPECT_EQ(time_of(0x10E), 9 * 86400 + 13 * 3600 + 3 * 60);
}

// A meter that answers another request, or whose clock was never set, gives bytes that mktime would turn into some
// other day.
TEST(Elgama, AFieldOutOfItsRangeIsNoTime) {
  // The low half is the time, the high half the date, both little-endian. 212A is 0x2A21: day 1 in
  // the low five bits, month 1 in the next four, year 21 above. The rejected ones have, in order,
  // an empty date, day 0, month 0, month 13, hour 24, minute 60 and second 60, the last stored as
  // 30 because seconds count in twos.
  const std::pair<const char*, bool> cases[] = {{"0000212A", true},
                                                {"5DBB7F3E", true},
                                                {"00000000", false},
                                                {"0000202A", false},
                                                {"0000012A", false},
                                                {"0000A12B", false},
                                                {"00C0212A", false},
                                                {"8007212A", false},
                                                {"1E00212A", false},
                                                // 29 February 2024, 30 April and 31 December 2021; and what mktime
                                                // would move into the month after: 29 and 30 February 2021,
                                                // 31 April 2021, 29 February 2100
                                                {"00005D30", true},
                                                {"00009E2A", true},
                                                {"00009F2B", true},
                                                {"00005D2A", false},
                                                {"00005E2A", false},
                                                {"00009F2A", false},
                                                {"00005DC8", false}};
  for (const auto& [hex, valid] : cases) EXPECT_EQ(HEXtoTime(FromHex(hex), 0, {}) != 0, valid) << hex;
  // A clock or an end of failure that is no time gives nan, not a number that looks measured.
  EXPECT_EQ(Decoded(kGama300, 0, "00000000 07"), "nan ");
  EXPECT_TRUE(std::isnan(METER_GAMA300_Decode_UFail_Data({FromHex("0000212A 00000000")}).at(0).value));
}

TEST(Elgama, EventLogs) {
  // 0x0021 is one minute and one unit of two seconds, hence 62.
  const std::string start = "0000212A", end = "2100212A";  // 62 seconds apart
  // The order inside a record differs by model: the first puts the end before the start, in the
  // tenth record of eight bytes; the second has the start first; the third has four bytes between
  // them. The reading takes its time from the start and its value from the length in seconds. The
  // last has no length, and its value is the final byte of the block, 99.
  const std::pair<Reading, double> cases[] = {
      {METER_EPQM_Decode_Ufail_Data({Counting(80, {{72, end + start}})}).at(9), 62},
      {METER_GAMA300_Decode_UFail_Data({FromHex(start + end)}).at(0), 62},
      {METER_EPQS_Decode_Last_Blackout({Counting(99, {{22, start + "00 000000" + end}})}).at(0), 62},
      {METER_EPQS_Decode_Last_Phasechange({Counting(99, {{0, start}})}).at(0), 99}};
  for (const auto& [reading, value] : cases) {
    EXPECT_EQ(reading.value, value);
    EXPECT_EQ(reading.time, HEXtoTime(FromHex(start), 0, {}));
  }
}

TEST(Elgama, AZeroDivisorSpoilsOnlyItsOwnCoefficient) {
  IEC_62056_Meter_Parameters meter;
  // The fifth byte, 0A in the test of coefficients, is the zero divisor. Decoding it doesn't
  // throw; the coefficient stays empty, and only a decoder that needs it fails.
  METER_GAMA300_Decode_Parameters_1({FromHex("00000000 00 15 0000803F 0000803F")}, meter);
  EXPECT_THROW(Decoded(kGama300, 1, "000000000000 0100 0200", meter), std::bad_optional_access);
  EXPECT_EQ(Decoded(kGama300, 7, "01000000 02000000 03000000 04000000", meter), "10 20 30 40 ");
}

TEST(Iec62056_21, ABlockNeedsBothItsMarks) {
  // The start mark is not part of the sum: with it the result would not be 3. The last block below
  // has both marks, but in the wrong order.
  EXPECT_EQ(iec62056_21_ns::bcc("\002\003"), 3);
  for (const char* block : {"x\003", "\002x", "\003\002"}) EXPECT_FALSE(iec62056_21_ns::bcc(block));
}

}  // namespace
}  // namespace quorin::elgama
