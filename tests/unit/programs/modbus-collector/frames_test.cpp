#include <gtest/gtest.h>

#include "quorin/log/log.hpp"
#include "response_framing.hpp"
#include "todo.hpp"

namespace Modbus {
namespace {

using quorin::Bytes;
using quorin::FromHex;
using enum FrameType;

Bytes Text(std::string_view text) { return quorin::ToBytes(quorin::AsBytes(text)); }

Framed Read(FrameType type, quorin::ByteView bytes) {
  quorin::log::set_output_level(quorin::log::kNowhere);
  return ReadResponse(type, bytes, [](std::uint8_t address) { return address == 1; });
}

TEST(CollectorFrames, Requests) {
  ModbusFrame frame;
  frame.address = 1;
  frame.function = ModbusFrame::READ_HOLDING_REGISTERS;
  frame.quantity = 10;
  frame.transaction_id = 0x1234;
  EXPECT_EQ(frame.FrameToMessage(RTU), FromHex("01 03 0000 000A C5CD"));
  EXPECT_EQ(frame.FrameToMessage(ASCII), Text(":01030000000AF2\r\n"));

  frame.function = ModbusFrame::FORCE_MULTIPLE_COILS;
  frame.coils = {true, false, false, false, false, false, false, false, false, true};
  EXPECT_EQ(frame.FrameToMessage(TCP), FromHex("1234 0000 0009 01 0F 0000 000A 02 0102"));
  EXPECT_EQ(frame.RequestText(), "Set coils: [0:9]=1,0,0,0,0,0,0,0,0,1");
}

TEST(CollectorFrames, AResponseIsTakenWhenWholeAndLeavesTheNext) {
  const std::tuple<FrameType, Bytes, const char*> cases[] = {
      {RTU, FromHex("01 03 02 04D2 3AD9"), "1 holding registers read: 04D2"},
      {RTU, FromHex("01 83 02 C0F1"), "ILLEGAL_DATA_ADDRESS"},
      {RTU, FromHex("01 05 0000 FF00 8C3A"), "Coil 0 set: On"},
      {ASCII, Text(":010302002AD0\r\n"), "1 holding registers read: 002A"},
      {TCP, FromHex("0007 0000 0004 01 02 01 05"), "8 inputs read: 1|0|1|0|0|0|0|0"},
      {TCP, FromHex("0007 0000 0007 01 10 0001 0002 FF"), "2 registers written"},
      {TCP, FromHex("0007 0000 0003 01 2B 00"), "NA"},
  };
  for (const auto& [type, bytes, text] : cases) {
    SCOPED_TRACE(text);
    for (std::size_t size = 0; size < bytes.size(); ++size) EXPECT_EQ(Read(type, {bytes.data(), size}).size, 0u);
    Bytes twice = bytes;
    twice.insert(twice.end(), bytes.begin(), bytes.end());
    const Framed framed = Read(type, twice);
    ASSERT_TRUE(framed.frame);
    EXPECT_EQ(framed.size, bytes.size());
    EXPECT_EQ(framed.frame->address, 1);
    EXPECT_EQ(framed.frame->ResponseText(), text);
  }
}

TEST(CollectorFrames, GarbageEmptiesTheBuffer) {
  const std::pair<FrameType, Bytes> cases[] = {
      {RTU, FromHex("01 03 02 04D2 3AD8 01")},       // CRC
      {RTU, FromHex("02 03 02 04D2")},               // another unit
      {RTU, FromHex("01 07 00 0000")},               // function
      {ASCII, Text("x:010302002AD0\r\n")},           // no colon
      {ASCII, Text(":010302002ad0\r\n")},            // lower case
      {ASCII, Text(":0103FA000002\r\n")},            // fewer bytes than counted
      {ASCII, Text(":01" + std::string(600, '0'))},  // no end
      // The LRC of each of these holds if its characters are read loosely; only the framing tells them from a good one.
      // 01 03 04 FABF 0540 with one 'A' doubled: an odd number of digits, which would read as FAAB F054
      {ASCII, Text(":010304FAABF0540FA\r\n")},
      {ASCII, Text(":010304FABF000540FA\r\n")},               // the same with two '0' doubled: a byte more than counted
      {ASCII, Text(":010302002aB0\r\n")},                     // lower case, which would read as 004A
      {TCP, FromHex("0007 0001 0005 01 03 02 0001")},         // protocol id
      {TCP, FromHex("0007 0000 0005 02 03 02 0001")},         // another unit
      {TCP, FromHex("0007 0000 0004 01 03 02 00 01 02 03")},  // counts bytes of the next frame
      {TCP, FromHex("0007 0000 0002 01 83")},                 // no exception code
      {TCP, FromHex("0007 0000 0000 01")},                    // not even a unit
  };
  for (const auto& [type, bytes] : cases) {
    const Framed framed = Read(type, bytes);
    EXPECT_FALSE(framed.frame) << quorin::ToHex(bytes);
    EXPECT_EQ(framed.size, bytes.size()) << quorin::ToHex(bytes);
  }
}

TEST(CollectorFrames, Todos) {
  using ModbusCollector::Todo;
  EXPECT_EQ(Todo::Parse("3|1FF|a|0|2").ToString(), "03|FF|0A|00|02");
  EXPECT_EQ(Todo::Parse("06|01|02").ToString(), "06|01|02|00|01");
  for (const char* text : {"", "03|00", "03|00|0A", "06|00|0A|00", "03|00|1O|00|01", "03||0A|00|01"}) {
    EXPECT_THROW(Todo::Parse(text), std::runtime_error) << text;
  }
}

}  // namespace
}  // namespace Modbus
