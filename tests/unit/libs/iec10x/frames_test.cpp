#include "helpers.hpp"
#include "quorin/iec10x/iec101_telegram.hpp"
#include "quorin/iec10x/iec103_frame.hpp"
#include "quorin/iec10x/iec104_stream.hpp"
#include "quorin/iec10x/iec104_telegram.hpp"

namespace quorin::iec10x {
namespace {

using testing::ElementsAre;
using testing::Pair;
using testing::StartsWith;

std::vector<std::pair<std::uint32_t, double>> Points(const Asdu& asdu) {
  std::vector<std::pair<std::uint32_t, double>> points;
  for (const auto& object : asdu.objects) points.emplace_back(object.ioa, object.conversion.value.value());
  return points;
}

iec104::Telegram Read104(const std::string& hex) {
  iec104::Telegram telegram;
  EXPECT_EQ(telegram.ReadFrame(FromHex(hex + "68 04")), std::ssize(FromHex(hex)));
  return telegram;
}

iec101::Telegram Read101(ByteView frame, std::uint8_t size = 1) {
  iec101::Telegram telegram;
  telegram.link_address_size = telegram.cot_size = telegram.ca_size = telegram.ioa_size = size;
  telegram.ReadFrame(frame);
  return telegram;
}

Bytes Variable(const std::string& body) { return ft12::VariableFrame(FromHex(body)); }

iec103::Frame Read103(const Bytes& octets) {
  iec103::Frame frame;
  EXPECT_EQ(frame.Read(octets), std::ssize(octets));
  return frame;
}

TEST(Iec104, FramesAreReadAndRebuilt) {
  for (const auto& [hex, text] : {
           std::pair{"68 04 43 00 00 00", "[U Frame] TYPE: TEST_ACT"},
           {"68 04 01 00 FE FF", "[S Frame] S(R): 32767"},
           {"68 0E 58 02 0A 00 2D 01 C7 09 01 02 D1 07 00 01",
            "[I Frame] TYPE: 45 S(R): 5 S(T): 300 SQ: 0 CTE: 1 CPN: 1 COT: 7 ORIG: 9 ADDRESS: 513\n\tOBJ[0] 1.000000,"},
           // An unsupported type, which a station echoes.
           {"68 0E 00 00 00 00 69 01 06 00 01 00 00 00 00 01", "[I Frame] TYPE: 105"},
       }) {
    const auto telegram = Read104(hex);
    EXPECT_THAT(Printed(telegram), StartsWith(text));
    EXPECT_EQ(ToHex(telegram.MakeFrame(), " "), hex);
  }
}

TEST(Iec104, FieldSizesAreTheOwners) {
  iec104::Telegram telegram;
  telegram.cot_size = 3;
  telegram.ca_size = telegram.ioa_size = 1;
  const Bytes frame = FromHex("68 0C 00 00 00 00 01 01 03 01 02 07 09 01");
  telegram.ReadFrame(frame);
  EXPECT_EQ(telegram.originator, 0x0201);
  EXPECT_THAT(Printed(telegram), testing::EndsWith(",asdu=7,cot=3,ioa=9,org=0,type=sp"));
  EXPECT_EQ(telegram.MakeFrame(), frame);
}

TEST(Iec104, OnlyAnIncompleteFrameGivesZero) {
  for (const char* hex : {"", "68", "68 04 43 00 00", "68 0E 00 00 00 00 64"}) {
    EXPECT_EQ(iec104::Telegram().ReadFrame(FromHex(hex)), 0) << hex;
  }
  const char* objects = "Failed to read information objects";
  for (const auto& [hex, error] : {
           std::pair{"67 04 43 00 00 00", "Invalid start of frame"},
           {"68 03 43 00 00 00", "Invalid length"},
           {"68 05 43 00 00 00 00", "Invalid length"},
           {"68 05 01 00 00 00 00", "Invalid length"},
           {"68 09 00 00 00 00 01 01 03 00 01 00", "Incomplete ASDU header"},
           {"68 0F 00 00 00 00 0B 01 03 00 01 00 64 00 00 01 00 00", objects},  // the quality lies outside
           {"68 0E 00 00 00 00 01 02 03 00 01 00 64 00 00 01", objects},
           {"68 0C 00 00 00 00 01 82 03 00 01 00 01 01", objects},
       }) {
    const Bytes frame = FromHex(hex);
    EXPECT_EQ(ErrorOf([&] { iec104::Telegram().ReadFrame(frame); }), error) << hex;
  }
}

TEST(Iec104, TheStreamIsCutWhereverItWasSplit) {
  const Bytes stream = FromHex("68 04 07 00 00 00  68 05 01 02 03 04 05  68 04 43 00 00 00");
  for (std::size_t step = 1; step <= stream.size(); ++step) {
    iec104::ApduSplitter splitter;
    std::vector<std::string> frames;
    for (ByteReader in(stream); !in.empty();) {
      splitter.Append(in.Take(std::min(step, in.remaining())));
      while (const auto frame = splitter.Next()) frames.push_back(ToHex(*frame));
    }
    EXPECT_THAT(frames, ElementsAre("680407000000", "68050102030405", "680443000000"));
    splitter.Append(FromHex("00"));
    EXPECT_THROW(splitter.Next(), iec104::FramingError);
  }
}

TEST(Iec104, SequenceNumbersWrap) {
  EXPECT_EQ(iec104::NextSequence(32767), 0);
  EXPECT_EQ(iec104::SequenceDistance(32766, 1), 3);
  EXPECT_TRUE(iec104::SequenceWithin(0, 32766, 1));
  EXPECT_FALSE(iec104::SequenceWithin(32765, 32766, 1));
}

TEST(Asdu, ASequenceHasConsecutiveAddresses) {
  const auto three = ElementsAre(Pair(100, 1), Pair(101, 2), Pair(102, 3));
  EXPECT_THAT(Points(Read104("68 16 00 00 00 00 0B 83 03 00 01 00 64 00 00 01 00 00 02 00 00 03 00 00")), three);
  EXPECT_THAT(Points(Read101(Variable("08 01 0B 83 03 01 64 01 00 00 02 00 00 03 00 00"))), three);
  EXPECT_THAT(Points(Read101(Variable("08 01 03 82 03 01 64 01 02"))), ElementsAre(Pair(100, 1), Pair(101, 2)));
  EXPECT_THAT(Points(Read101(Variable("08 01 01 81 03 01 64 01"))), ElementsAre(Pair(100, 1)));
}

TEST(Asdu, AnOverfullFrameIsNotBuilt) {
  iec104::Telegram apdu;
  apdu.type = AsduType::M_SP_NA_1;
  apdu.objects.assign(62, apdu.MakeObject());
  EXPECT_THROW(apdu.MakeFrame(), std::length_error);
  EXPECT_THROW(iec101::Telegram().MakeVariableFrame(std::vector(128, Bytes(1))), std::length_error);
  EXPECT_THROW(iec101::Telegram().MakeVariableFrame(std::vector(2, Bytes(124))), std::length_error);
}

TEST(Iec101, FramesAreReadAndRebuilt) {
  const struct {
    std::uint8_t size;
    const char* hex;
    const char* text;
  } cases[] = {
      {1, "10 49 01 4A 16", "Data Link: Request link status [PRM:1,FCV:0,FCB:0] DL Addr 1"},
      {2, "10 2B 01 02 2E 16", "Data Link: Link status [PRM:0,ACD:1,DFC:0] DL Addr 513"},
      {2, "68 0C 0C 68 73 01 02 64 01 46 05 02 01 00 00 14 3D 16",
       "Data Link: Send data (ACK) [PRM:1,FCV:1,FCB:1] DL Addr 513 ASDU TYPE: C_IC_NA_1 SQ: 0 CTE: 0 CPN: 1 "
       "Command activation (6) ORIG: 5 Comm Addr 258\n\tnan,"},
      {1, "68 08 08 68 08 01 01 01 03 01 09 01 19 16", "Data Link: User data [PRM:0,ACD:0,DFC:0] DL Addr 1 ASDU"},
  };
  for (const auto& [size, hex, text] : cases) {
    const Bytes frame = FromHex(hex);
    const auto telegram = Read101(frame, size);
    EXPECT_THAT(Printed(telegram), StartsWith(text));
    EXPECT_EQ(frame[0] == 0x10 ? telegram.MakeFixedFrame() : telegram.MakeVariableFrame(), frame);
    EXPECT_EQ(ft12::FrameLength(ByteView(frame).first(3), size), frame.size());
  }
  EXPECT_EQ(ft12::FrameLength(FromHex("68 08"), 1), std::nullopt);
  EXPECT_THROW(ft12::FrameLength(FromHex("68 08 09"), 1), DecodeError);
}

TEST(Iec101, ASingleCharacterChangesOnlyTheFunction) {
  iec101::Telegram telegram;
  telegram.control = iec101::RequestControlField::Make(iec101::FunctionRequest::REQUEST_CLASS_2, true, true);
  telegram.ReadFrame(FromHex("A2"));
  EXPECT_EQ(telegram.control, 0x71);
  telegram.ReadFrame(FromHex("E5"));
  EXPECT_EQ(telegram.control, 0x70);
}

TEST(Iec101, BadFramesAreRefused) {
  for (const auto& [octets, error] : {
           std::pair{Bytes(), "Frame is empty"},
           {FromHex("11"), "Invalid start of frame"},
           {FromHex("10 49 01 4A"), "Incomplete data"},
           {FromHex("10 49 01 4B 16"), "Invalid checksum"},
           {FromHex("68 01"), "Incomplete header"},
           {FromHex("68 0B 0C"), "Invalid length"},
           {FromHex("68 01 01 68 08 08 16 16"), "Incorrect telegram length"},
           {FromHex("68 01 01 68 08 09 16"), "Invalid checksum"},
           {Variable("08 01 09 01 03"), "Incomplete ASDU header"},
           {Variable("08 01 09 01 03 01 64 01"), "Failed to read information objects (type 9)"},
           {Variable("08 01 69 01 06 01 00 01"), "std::bad_alloc"},
       }) {
    const Bytes frame = octets;
    EXPECT_EQ(ErrorOf([&] { Read101(frame); }), error) << ToHex(frame);
  }
}

TEST(Iec103, FramesAreReadAndBuilt) {
  EXPECT_EQ(ToHex(Read103(FromHex("10 5B 01 5C 16")).CreateFixed(), " "), "10 5B 01 5C 16");
  const Bytes interrogation = FromHex("68 09 09 68 53 01 07 81 09 01 FF 00 05 EA 16");
  const iec103::Frame frame = Read103(interrogation);
  EXPECT_EQ(frame.CreateVariable(), interrogation);
  EXPECT_EQ(Printed(frame),
            "Data ACK: FCV/DFC: 1 FCB/ACD: 0 PRM: 1 LINK: 1 TYPE: IGI_NA SQ: 1 Element count: 1 COT: General "
            "interrogation init ASDU address: 1 FUN type: GLOBAL_FUNCTION Info number: 0\n\t INFO 0: SCN: 5");
}

TEST(Iec103, BadFramesGiveZero) {
  for (const char* hex : {"", "E5", "10 5B 01 5C", "10 5B 01 5D 16", "10 5B 01 5C 17", "68 09 09 68 53",
                          "68 09 08 68 53 01 07 81 09 01 FF 00 05 EA 16", "68 09 09 68 53 01 07 81 09 01 FF 00 05 EA",
                          "68 09 09 68 53 01 07 81 09 01 FF 00 05 EB 16", "68 06 06 68 00 00 00 00 00 00 00 16"}) {
    EXPECT_EQ(iec103::Frame().Read(FromHex(hex)), 0) << hex;
  }
}

TEST(Iec103, ElementsAreDecoded) {
  const struct {
    std::string control, type, element, text;
  } cases[] = {
      {"08", "01", "02 E52E0304 09", "VALUE: ON TIME: 4:3:12.5 SIN: 9"},
      {"08", "02", "01 0100 0201 E52E0304 09", "VALUE: OFF RET: 1 FAN: 258 TIME: 4:3:12.5 SIN: 9"},
      {"08", "03", "0900", "MEA: OV: 1 ER: 0 RES: 0 VALUE: 1"},
      {"08", "04", "0000C03F 0100 0200 E52E0304", "VALUE: 1.5 RET: 1 FAN: 2 TIME: 4:3:12.5"},
      {"08", "05", "02 4142434445464748 31323334", "COL: 2 ASC: ABCDEFGH VENDOR: 1234"},
      {"53", "06", "9B4E0D006F0B17", "2023-11-15 00:13:20.123"},
      {"08", "09", "FAFF", "MEA: OV: 0 ER: 1 RES: 0 VALUE: -1; "},
      {"08", "0A", "01 85", "RII: 1 NGD: NO: 5 COUNT: 0 CONT: 1"},
      {"08", "0B", "01 0203 04", "RII: 1 GIN: GROUP: 2 ENTRY: 3 NDE: 4"},
      {"53", "14", "02 07", "DCO: ON RII: 7"},
      {"53", "19", "01 02 0300 04", "TOO: 1 TOV: 2 FAN: 3 ACC: 4"},
      {"08", "17", "0100 25 9B4E0D006F0B17",
       "FAN: 1 SOF: TP: 1 TM: 0 TEST: 1 OTEV: 0 RES: 2 TIME: 2023-11-15 00:13:20.123"},
      {"08", "1A", "FF 01 0200 0300 04 0500 0600 E52E0304", "TOV: 1 FAN: 2 NOF: 3 NOC: 4 NOE: 5 INT: 6 TIME: 4:3:12.5"},
      {"08", "1B", "FF 01 0200 03 0000803F 00000040 00004040", "TOV: 1 FAN: 2 ACC: 3 RPV: 1 RSV: 2 RFA: 3"},
      {"08", "1C", "FFFF 0100", "FAN: 1"},
      {"08", "1D", "0100 02 0300", "FAN: 1 NOT: 2 TAP: 3"},
      {"08", "1E", "FF 01 0200 03 04 0500", "TOV: 1 FAN: 2 ACC: 3 NDV: 4 NFE: 5"},
  };
  for (const auto& [control, type, element, text] : cases) {
    const iec103::Frame frame = Read103(Variable(control + "01" + type + "81 01 01 A0 10" + element));
    EXPECT_EQ(frame.ElementSize(), frame.elements.size()) << type;
    EXPECT_THAT(Printed(frame), testing::EndsWith("INFO 0: " + text));
  }
}

TEST(Iec103, OnlyElementsThatWereAnnouncedAndReceivedExist) {
  using iec103::M_MEII_NA_3;
  iec103::Frame frame = Read103(Variable("08 01 09 7F 02 01 A0 94 0800 1000 18"));
  EXPECT_EQ(frame.GetElement<M_MEII_NA_3>(1).mea.value, 2);
  EXPECT_THROW(frame.GetElement<M_MEII_NA_3>(2), std::range_error);
  EXPECT_THAT(Printed(frame), testing::EndsWith("INFO 1: MEA: OV: 0 ER: 0 RES: 0 VALUE: 2; "));
  frame.vsq = 0x81;
  EXPECT_EQ(ErrorOf([&] { frame.GetElement<M_MEII_NA_3>(1); }), "Element index is out of range");
}

}  // namespace
}  // namespace quorin::iec10x
