#include <gtest/gtest.h>

#include "fake_line.hpp"
#include "meters/elgama/meter.hpp"

namespace quorin::elgama {
namespace {

constexpr std::int64_t kMeter = 12345678;

// An answer of meter 12345678, with the CRC-16/ARC that the protocol gives it.
Bytes Answer(const std::string& data_hex) {
  const Bytes data = FromHex(data_hex);
  Bytes frame = FromHex("00 785634120000 00 02");
  frame.insert(frame.end(), data.begin(), data.end());
  frame[0] = static_cast<std::uint8_t>(frame.size() + 2);
  std::uint16_t crc = 0;
  for (const std::uint8_t byte : frame) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  frame.push_back(static_cast<std::uint8_t>(crc));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  return frame;
}

const std::string kGeneral = "0000212A 0F 15 0000C842 00000040";  // the clock (1 January 2021) and the ratios
const std::string kPhases = "00000000 07";

// A GAMA 300 that answers its first coefficient page too late: that page must not pass for the phases.
TEST(ElgamaMeter, AnAnswerThatComesTooLateIsNoAnswerToTheNextRequest) {
  auto owned = std::make_unique<FakeLine>();
  FakeLine& line = *owned;
  line.io_timeout_ms = 400;
  line.replies = {{}, Answer(kPhases), Answer(kGeneral)};
  Iec62053_31 meter(std::move(owned), kMeter, kGama300);
  EXPECT_THROW(meter.GetKoefs(), std::runtime_error);
  line.input += AsText(Answer(kGeneral));  // late
  line.read_waits.clear();
  const Readings readings = meter.GetValues({}, 0x1000A, 3);
  ASSERT_EQ(readings.size(), 1u);
  EXPECT_EQ(readings[0].value, 7);
  EXPECT_EQ(readings[0].time, HEXtoTime(FromHex("0000212A"), 0, {}));
  EXPECT_EQ(line.read_waits.front(), 400);  // the late answer is waited for, for as long as an answer
  EXPECT_EQ(line.io_timeout_ms, 400);
}

TEST(ElgamaMeter, BytesBeforeARequestAreDropped) {
  auto owned = std::make_unique<FakeLine>();
  FakeLine& line = *owned;
  line.io_timeout_ms = 400;
  line.input = AsText(Answer("00000000 04"));
  line.replies = {Answer(kPhases), Answer(kGeneral)};
  Iec62053_31 meter(std::move(owned), kMeter, kGama300);
  const Readings readings = meter.GetValues({}, 0x1000A, 3);
  ASSERT_EQ(readings.size(), 1u);
  EXPECT_EQ(readings[0].value, 7);
  EXPECT_LT(line.read_waits.front(), 400);  // nothing was missed: what is there goes, without waiting
}

}  // namespace
}  // namespace quorin::elgama
