#include <gmock/gmock.h>

#include "inverters/aurora_codec.hpp"
#include "inverters/comlynx_codec.hpp"
#include "inverters/delta_codec.hpp"
#include "inverters/diehl_codec.hpp"
#include "inverters/flag_frame_codec.hpp"
#include "inverters/ginlong_codec.hpp"
#include "inverters/kaco_codec.hpp"
#include "inverters/kostal_codec.hpp"
#include "inverters/powerone_codec.hpp"
#include "inverters/sma_channels_codec.hpp"
#include "inverters/sma_telegram_codec.hpp"
#include "inverters/solplus_codec.hpp"
#include "inverters/vbus_codec.hpp"
#include "inverters/vestas_codec.hpp"
#include "inverters/windlog_codec.hpp"
#include "quorin/bytes/checksum.hpp"
#include "quorin/bytes/writer.hpp"

namespace quorin {
namespace {

using protocols::ByteRange;

template <typename Call>
std::string ErrorOf(Call call) {
  try {
    call();
    return "";
  } catch (const std::exception& error) {
    return error.what();
  }
}

TEST(Inverters, RequestsAreTheSameOnEveryMachine) {
  EXPECT_EQ(aurora::EncodeRequest({2, aurora::kDsp, 1}), FromHex("02 3B 01 00 00 00 00 00 FF 2C"));
  EXPECT_EQ(delta::CreateTelegram(1, FromHex("60 01")), FromHex("02 05 01 02 60 01 85 FC 03"));
  EXPECT_EQ((vestas::Vestas{1, 2}.CreateRequest(FromHex("10 20"))), FromHex("E5 A7 CD 01 02 02 10 20 00 35"));
  // Its checksum is 00.
  EXPECT_EQ(kostal::EncodeRequest(0x23, *FindParameter(kostal::Command::kStatus)),
            FromHex("05 62 DF A0 23 02 F0 02 0B 02 01 01 00"));
  EXPECT_EQ(checksum::Crc16Genibus(AsBytes("123456789")), 0xD64E);

  EXPECT_THROW(delta::CreateTelegram(1, Bytes(1)), std::length_error);
  EXPECT_THROW(delta::CreateTelegram(1, Bytes(256)), std::length_error);
  EXPECT_THROW(vestas::Vestas().CreateRequest(Bytes(256)), std::runtime_error);
}

TEST(Inverters, ARangeGivesItsNumberOrFails) {
  const Bytes data = FromHex("FF FF FF FF FF FF FF FE 40 60 00 00");
  const auto read = [&](const char* todo, const char* format) {
    return ByteRange::Parse(todo, 16, ByteRange::Mask::kAllowed).ValueIn(data, field::NumberFormat(format));
  };
  EXPECT_EQ(read("0||8|F", "UNSIGNED64"), 14);  // a double has lost these bits
  EXPECT_EQ(read("8|4|6", "FLOAT"), 2);
  EXPECT_EQ(read("8|3", "FLOAT"), std::nullopt);
  const std::pair<const char*, const char*> faults[] = {{"0|-1", "Impossible values given"},
                                                        {"-1|1", "Offset is too high or not enough data"},
                                                        {"B|2", "Requested data length is too high"},
                                                        {"0", "Tag job todo syntax is incorrect"}};
  for (const auto& fault : faults) EXPECT_EQ(ErrorOf([&] { read(fault.first, "SIGNED8"); }), fault.second);
  EXPECT_EQ(protocols::ValueAt(FromHex("7F800000"), 0, field::NumberFormat("FLOAT")),
            std::numeric_limits<double>::max());
}

TEST(FlagFrame, TheTwoBusesUndoDifferentEscapes) {
  const Bytes wire = FromHex("7E 7D31 7D5D 5E 7D5E 7E");
  EXPECT_EQ(DestuffBytes(wire, flag_frame::Escapes::kAnyByte), FromHex("7E 11 7D 5E 7E 7E"));
  EXPECT_EQ(DestuffBytes(wire, flag_frame::Escapes::kFlagAndEscape), FromHex("7E 7D31 7D 5E 7E 7E"));
}

TEST(SmaNet, TelegramsOfImpossibleSizeAreRefused) {
  EXPECT_THROW(sma::ParseTelegram(flag_frame::Wrap(Bytes(8))), DecodeError);
  EXPECT_EQ(sma::ParseTelegram(flag_frame::Wrap(Bytes(9 + 255))).data.size(), 255U);
  EXPECT_THROW(sma::ParseTelegram(flag_frame::Wrap(Bytes(9 + 256))), DecodeError);
}

ByteWriter& AddChannel(ByteWriter& out, std::uint16_t type, std::string name) {
  name.resize(16);
  return out.U8(1).U16Be(type).U16Be(0x0100).U16Be(0).Text(name);
}

TEST(SmaNet, AChannelListHasRecordsOfFourSizes) {
  ByteWriter out;
  AddChannel(out, 0x0201, "Relay").Text("open            closed          ");
  AddChannel(out, 0x0801, "Mode").U16Le(12).Text({"Stop\0Run\0cut", 12});
  AddChannel(out, 0x0401, "E").Text("kWh     ").F32Be(0.25);
  AddChannel(out, 0x0101, "U").Text("V       ").F32Be(0.5).F32Be(1);
  EXPECT_THROW(sma::SmaNetChannelList(ByteView(out.bytes()).first(out.size() - 1)), DecodeError);
  AddChannel(out, 0x0301, "Unknown").Text("rest");

  const sma::SmaNetChannelList list(out.bytes());
  testing::internal::CaptureStdout();
  list.print();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[002] 01 0401 0100 0000 E                       kWh      0.250 \n"
            "[001] 01 0801 0100 0000 Mode                    \n\tStop\n\tRun\n"
            "[000] 01 0201 0100 0000 Relay                   open             closed          \n"
            "[003] 01 0101 0100 0000 U                       V        0.500 1.00\n");

  ByteWriter many;
  for (int i = 0; i < 600; ++i) AddChannel(many, 0x0801, std::to_string(i)).U16Le(0);
  EXPECT_EQ(sma::SmaNetChannelList(many.bytes()).channels.size(), 513U);
}

TEST(SmaNet, ValuesAreFoundByIndexAndFormat) {
  const struct {
    std::uint8_t index;
    std::uint16_t format;
    const char* values;
    std::optional<double> one_channel, whole_type;
  } cases[] = {
      {2, 0x0100, "1000 2000", 32, 17},
      {5, 0x0100, "1000 2000", 32, {}},
      {2, 0x0100, "1000 20", {}, {}},
      {0, 0x0000, "10", {}, {}},
      {1, 0x0400, "0000C03F", 1.5, 1.75},
      {1, 0x0500, "000000000000F83F", 1.5, 1.75},
      {1, 0x0000, "90010000 01000000 08", 8, 5},       // stamped 600 s ago
      {1, 0x0000, "8F010000 01000000 08", 143, 72.5},  // too long ago to be a stamp
      {1, 0x0000, "E9030000 01000000 08", 233, 117.5},
  };
  for (const auto& c : cases) {
    const sma::SmaNetChannel channel{.index = c.index, .type = 0x0102, .format = c.format, .gain = 0.5, .offset = 1};
    const Bytes data = FromHex(std::string("0102 000000") + c.values);
    EXPECT_EQ(get_channel_value(channel, data, 1000, sma::Reply::kOneChannel), c.one_channel) << c.values;
    EXPECT_EQ(get_channel_value(channel, data, 1000, sma::Reply::kWholeType), c.whole_type) << c.values;
  }
  EXPECT_EQ(ErrorOf([] { sma::get_channel_value({.index = 1, .format = 0x0300}, Bytes(9), 0, {}); }),
            "Unknown data format");
}

TEST(Kostal, BadRepliesAreNamed) {
  const std::pair<const char*, const char*> cases[] = {
      {"07 62 01 01 01 01 05 00", "Incomplete response!"},
      {"08 62 01 01 01 01 05 95 01", "Response not ending with 0x00"},
      {"09 62 01 01 01 01 05 95 00", "COBS decode error"},
      {"08 61 02 01 01 01 05 95 00", "Invalid response header!"},
      {"08 62 01 01 01 01 05 96 00", "Checksum error!"},
      {"08 62 01 01 01 01 05 95 00", "Response size is invalid"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { DecodeValue(kostal::DataType::kFloat, kostal::DecodeReply(FromHex(c.first))); }), c.second);
  }
  const Bytes payload = kostal::DecodeReply(FromHex("08 01 01 A0 01 01 05 57 00"));
  EXPECT_EQ(DecodeValue(kostal::DataType::kUnsigned8, payload), 5);
  EXPECT_EQ(DecodeValue(kostal::DataType::kBool, payload), 1);
}

TEST(Comlynx, EachTypeTakesItsPartOfTheValue) {
  const auto parse = [](std::uint8_t type) {
    return comlynx::CanMessage::Parse(ByteWriter().Append(Bytes(5)).U8(0x40 | type).U32Le(0x800080FF).bytes());
  };
  std::uint8_t type = 0;
  for (const double value : {1., -1., -32513., -2147450625., 255., 33023., 2147516671., 2147516672.}) {
    EXPECT_EQ(parse(++type).GetNumeric(), value);
  }
  EXPECT_EQ(ErrorOf([&] { parse(9).GetNumeric(); }), "Unsupported type:9");
}

TEST(Diehl, OnlyOneWholeTelegramIsAReply) {
  const Bytes wire = diehl::CreateTelegram({0x10, 0x01020304, FromHex("10 03 10")});
  EXPECT_TRUE(
      ToHex(wire).starts_with("161002"
                              "0000001010"
                              "01020304"
                              "1010031010"
                              "1003"));
  EXPECT_EQ(diehl::ParseResponse(wire).payload, FromHex("10 03 10"));
  for (std::size_t size = 0; size < wire.size(); ++size) {
    EXPECT_THROW(diehl::ParseResponse(ByteView(wire).first(size)), DecodeError);
  }
  EXPECT_THROW(diehl::ParseResponse(ByteWriter().U8(0).Append(wire).bytes()), DecodeError);
  EXPECT_THROW(diehl::ParseResponse(FromHex("16 10 02 10 03 00 00")), DecodeError);  // a good CRC, but no addresses
  EXPECT_EQ(diehl::SerialNum2String(36984440), "1.3.4.10.6.7.8");
}

TEST(Ginlong, OffsetsAndCountsCannotLeaveTheBlock) {
  Bytes block = FromHex("0000 0000 0200 0301");
  block.resize(50);
  EXPECT_EQ(ginlong::GetParam(block, "A1|66|2"), 518);
  for (const char* todo : {"A1|1|FFFFFFFF", "A1|FFFFFFFF|2", "A1|66|4", "A1|65|2", "A1|4", "A1|4|0"}) {
    EXPECT_EQ(ginlong::GetParam(block, todo), std::nullopt) << todo;
  }
}

TEST(Kaco, AShortReplyPassesNoCheckAndALongFieldIsNoNumber) {
  for (const char* reply : {"*\r", "*030\r", "*030 1 2 3 4 5 6 7 8 9\r"}) {
    EXPECT_FALSE(kaco::CheckSum(reply) || kaco::FcsCheck(reply)) << reply;
  }
  EXPECT_EQ(kaco::GetParam("*030 1234567890123456 7\r", 1), std::nullopt);
  EXPECT_EQ(kaco::GetParam("*030 1234567890123456 7\r", 2), 7);
}

TEST(PowerOne, TheTypeChoosesTheFormulas) {
  const powerone::Formulas& hid = powerone::FormulasOf("HID");
  EXPECT_EQ(std::tuple(hid.GetPower(50), hid.GetCurrent(50), hid.GetVoltage(50)), std::tuple(0.5, 50, 5));
  EXPECT_EQ(powerone::FormulasOf("cb").GetPower(50), 50);
}

TEST(Solplus, LabelsArePatternsAndTheLastRowCounts) {
  const std::string page =
      "<tr><td>Pac</td><td>1</td><td></td><td></td></tr>\n<tr><td>Pdc</td><td> 2 W</td><td></td><td></td></tr>\n";
  EXPECT_EQ(solplus::GetValue(page, "Pac"), 1);
  EXPECT_EQ(solplus::GetValue(page, "P(a|d)c"), 2);
  EXPECT_EQ(solplus::GetValue(page, "Pac|Pxc"), std::nullopt);
  EXPECT_EQ(solplus::GetValue(page, "E-Today("), std::nullopt);
}

TEST(Vbus, AMessageNeedsAllItsFramesAndChecksums) {
  const Bytes wire = FromHex("AA 1000 117E 10 0001 01 4E 01020304 05 70");
  EXPECT_EQ((vbus::VbusMessageV1{0x0010, 0x7E11, 0x0100, FromHex("81028304")}.GenerateMessage()), wire);
  EXPECT_EQ(vbus::VbusMessageV1::ParseAll(vbus::VbusMessageV1{.payload = Bytes(5, 0xFF)}.GenerateMessage())->payload,
            FromHex("FFFFFFFF FF000000"));
  for (std::size_t at = 1; at < wire.size(); ++at) {
    Bytes damaged = wire;
    damaged[at] ^= 1;
    EXPECT_FALSE(vbus::VbusMessageV1::ParseAll(damaged)) << at;
    EXPECT_FALSE(vbus::VbusMessageV1::ParseAll(ByteView(wire).first(at))) << at;
  }
}

TEST(Windlog, TheChecksumIsNoColumn) {
  windlog::WindlogData data("\"A\",\"B\" !55\r\n");
  data.SetData("7,!55\r");
  EXPECT_EQ(data.GetDouble("A"), 7);
  EXPECT_EQ(ErrorOf([&] { data.GetDouble("B"); }), "stod");
  EXPECT_THROW(windlog::FindDataLine("7,!5"), DecodeError);
  EXPECT_THROW(windlog::FindVoltage("12."), DecodeError);
}

}  // namespace
}  // namespace quorin
