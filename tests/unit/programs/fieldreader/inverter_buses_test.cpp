// The bus operations that no job uses, and the replies that are hard to provoke through a whole program.
#include <gmock/gmock.h>

#include "fake_line.hpp"
#include "inverters/aurora.hpp"
#include "inverters/comlynx.hpp"
#include "inverters/flag_frame_codec.hpp"
#include "inverters/kostal.hpp"
#include "inverters/sma_net.hpp"
#include "quorin/bytes/checksum.hpp"
#include "quorin/bytes/writer.hpp"

namespace quorin {
namespace {

using testing::StrEq;
using testing::ThrowsMessage;

Bytes Framed(const std::string& content) { return flag_frame::Wrap(FromHex(content)); }

TEST(Aurora, OnlyThePartNumberHasNoState) {
  FakeLine line;
  const auto with_crc = [](ByteView data) {
    return ByteWriter().Append(data).U16Le(checksum::Crc16X25(data)).Release();
  };
  const Bytes text = with_crc(AsBytes("-3G79-"));
  const Bytes alarms = with_crc(FromHex("00 06 01 02 03 04"));
  line.replies = {text, text, alarms, alarms};

  aurora::Aurora inverter(line, 2);
  EXPECT_EQ(inverter.GetPartNumber(), "-3G79-");
  EXPECT_FALSE(inverter.CommunicationCheck());
  EXPECT_TRUE(inverter.CommunicationCheck());
  EXPECT_EQ(inverter.GetLastAlarms(), FromHex("01 02 03 04"));
  EXPECT_EQ((Bytes{line.requests[0][1], line.requests[1][1], line.requests[3][1]}), (Bytes{52, 58, 86}));
}

TEST(SmaNet, OnlyLaterPacketsAreTriedAgain) {
  const Bytes first = Framed("4041 0102 0000 40 02 09 AA");
  const Bytes last = Framed("4041 0102 0000 40 00 09 BB");
  const struct {
    std::deque<Bytes> replies;
    std::optional<Bytes> result;
    std::size_t requests;
  } cases[] = {{{{}, last}, {}, 1}, {{first, {}, {}, last}, FromHex("AABB"), 4}, {{first, {}, {}, {}, last}, {}, 4}};
  for (const auto& c : cases) {
    FakeLine line;
    line.replies = c.replies;
    EXPECT_EQ(sma::SmaNet(line).get_channel_list(0x0102, 100), c.result);
    EXPECT_EQ(line.requests.size(), c.requests);
  }
}

TEST(SmaNet, APacketThatComesLateAndThenAgainCountsOnce) {
  const Bytes middle = Framed("4041 0102 0000 40 01 0B BB");
  FakeLine line;
  line.replies = {Framed("4041 0102 0000 40 02 0B AA"),
                  {},
                  ByteWriter().Append(middle).Append(middle).Release(),
                  Framed("4041 0102 0000 40 00 0B CC")};
  EXPECT_EQ(sma::SmaNet(line).data_request(0x0102, 1, 1, 100), FromHex("AABBCC"));
}

TEST(SmaNet, AReplyThatCameAfterItsTimeOutAnswersNoLaterRequest) {
  FakeLine line;
  line.input = AsText(Framed("4041 0102 0000 40 01 0B AA"));  // the first packet of a transfer given up
  line.replies = {Framed("4041 0102 0000 40 01 0B BB"), Framed("4041 0102 0000 40 00 0B CC")};
  EXPECT_EQ(sma::SmaNet(line).data_request(0x0102, 1, 1, 100), FromHex("BBCC"));
}

TEST(SmaNet, EndlessEmptyPacketsAndStrangersAreRefused) {
  FakeLine line;
  line.answer = [](ByteView) { return Framed("4041 0102 0000 40 01 0B"); };
  EXPECT_THROW(sma::SmaNet(line).data_request(0x0102, 1, 1, 100), DecodeError);
  line.answer = [](ByteView) { return Framed("4041 0102 0000 40 00 02 12345678"); };
  EXPECT_EQ(sma::SmaNet(line).search_device(0x12345678), std::nullopt);
}

TEST(SmaNet, CommissioningNumbersTheDevices) {
  const Bytes one = Framed("4041 0007 0000 40 00 06 78563412 5752333300000000");
  const Bytes two = Framed("4041 0007 0000 40 00 06 01000000 5752333300000000");
  FakeLine line;
  line.replies = {ByteWriter().Append(one).Append(two).Release(), one, one, two, two, one};
  sma::SmaNet bus(line);

  EXPECT_EQ(bus.init_network(), -2);
  EXPECT_THAT(line.requests,
              testing::ElementsAre(Framed("4041 0000 0000 80 00 06"), Framed("4041 0000 0007 80 00 03 0001 12345678"),
                                   Framed("4041 0000 0100 80 00 01"), Framed("4041 0000 0007 80 00 03 0002 00000001"),
                                   Framed("4041 0000 0200 80 00 01")));
  EXPECT_EQ(bus.get_network_start(2).value().type, "WR33");
  EXPECT_FALSE(bus.get_network_start(2));
  EXPECT_EQ(sma::build_network_adress_basis(0x12, 0x04, 0x13), 0x1234);
}

TEST(Kostal, AFailedExchangeDoesNotShiftTheValuesBehindIt) {
  const Bytes one = FromHex("02 62 01 01 01 03 01 9D 00");
  const Bytes two = FromHex("02 62 01 01 01 03 02 9C 00");
  const Bytes stray_zero = FromHex("00");
  for (const Bytes& in_time : {stray_zero, Bytes()}) {
    FakeLine line;
    line.io_timeout_ms = 1;
    line.replies = {one, in_time, two};
    kostal::Kostal inverter(line, 7);
    EXPECT_EQ(inverter.GetValue(kostal::Command{4}), 1);
    EXPECT_THROW(inverter.GetValue(kostal::Command{4}), std::runtime_error);
    line.input += AsText(one);
    EXPECT_EQ(inverter.GetValue(kostal::Command{5}), 2);
  }
}

// What is left of a bad reply follows it within the character gap; waiting a reply time-out for it would stretch the
// job.
TEST(Kostal, LeftOversAreAwaitedForTheCharacterGapOnly) {
  FakeLine line;
  line.io_timeout_ms = 5000;
  line.char_timeout_ms = 300;
  line.replies = {FromHex("02 62 01 01 01 03 01 9E 00"), FromHex("02 62 01 01 01 03 02 9C 00")};
  line.input = "";
  kostal::Kostal inverter(line, 7);
  EXPECT_THROW(inverter.GetValue(kostal::Command{4}), std::runtime_error);  // heard, with a bad checksum
  line.input += "\x01\x02";
  line.read_waits.clear();
  EXPECT_EQ(inverter.GetValue(kostal::Command{5}), 2);
  EXPECT_EQ(line.read_waits.front(), 300);
  EXPECT_EQ(std::make_pair(line.io_timeout_ms, line.char_timeout_ms), std::make_pair(5000, 300));
}

TEST(Comlynx, BadRepliesAreNamed) {
  const std::string value = "C8 01 D0 02 03 07 01000080";
  const std::pair<Bytes, std::string> cases[] = {
      {FromHex("00 01"), "No response"},
      {FromHex("7E FF 03 1203 0001 00 81 0000 7E"), "Invalid FSC value"},
      {Bytes(600, 0x7E), "Invalid FSC value"},
      {Bytes(600, 0x7D), "Response is too long"},
      {Framed("1203 0001 0B 81" + value), "Incomplete data"},
      {Framed("1203 0001 01 81 C8"), "Incomplete data"},
      {Framed("1203 0002 01 21 A0"), "Invalid destination"},
      {Framed("1203 0001 0A 01" + value), "Invalid frame direction"},
      {Framed("1203 0001 01 C1 09"), "Error response: Unknown error code: 9"},
      {Framed("1203 0001 00 E1"), "Error response: No error code"},
      {Framed("1203 0001 00 95"), "No data"},
  };
  for (const auto& [reply, error] : cases) {
    FakeLine line;
    line.replies = {reply};
    EXPECT_THAT(
        [&] {
          comlynx::Driver(line, {0, 0, 1}).RequestNumerical({1, 2, 3}, 1, 2, 3);
        },
        ThrowsMessage<std::runtime_error>(StrEq("Failed to read parameter: " + error)));
  }

  FakeLine line;
  line.replies = {Framed("1203 0001 0A 81" + value)};
  EXPECT_EQ(comlynx::Driver(line, {0, 0, 1}).RequestNumerical({1, 15, 255}, 1, 2, 3), 2147483649.0);
}

TEST(Comlynx, AScanDescendsWhereAnythingAnswers) {
  FakeLine line;
  int info_requests = 0;
  line.answer = [&](ByteView wire) -> Bytes {
    const comlynx::Frame::Header request = comlynx::Frame::Parse(wire).header;
    const auto [network, subnet, node] = request.destination;
    if (network != 14 || (subnet != 2 && subnet != 15) || (node != 254 && node != 255)) return {};
    if (node == 255) return FromHex("7E 12");  // a collision
    if (request.type == comlynx::Frame::Type::kPing) return Framed("E2FE 0001 00 95");
    if (++info_requests < 5) return {};
    return Framed("E2FE 0001 1D 93 414200000000000000000000 313233343536373839303132 0E02FE 05 06");
  };
  const std::vector<comlynx::GetInfoFrame> found = comlynx::Driver(line, {0, 0, 1}).ScanNetwok();
  ASSERT_EQ(found.size(), 1U);
  EXPECT_EQ(testing::PrintToString(found.front()), "(14,2,254) Product: AB SN: 123456789012 Type: 5 Type sub: 6");
  EXPECT_EQ(line.requests.size(), 14U + 15 + 255 + 5);
}

}  // namespace
}  // namespace quorin
