/*
 * Checks the Modbus telegrams byte for byte, in both directions. ProtocolData holds the function,
 * addresses and values and does the coding common to all transports; Rtu, Ascii and Tcp put their
 * address, length and checksum around it. Building goes from fields to bytes and throws if a value
 * is missing, whereas parsing does not throw on a bad telegram but clears valid and, for a bare
 * PDU, gives the reason in error.
 */
#include <gmock/gmock.h>

#include "quorin/log/log.hpp"
#include "quorin/modbus/framing.hpp"

namespace quorin::modbus {
namespace {

using testing::ElementsAre;

class Modbus : public testing::Test {
 protected:
  // Keeps the log output of the code under test out of the test's own.
  void SetUp() override { log::set_output_level(log::kNowhere); }

  static ProtocolData Request(const char* hex) { return ProtocolData::ParseRequest(FromHex(hex)); }
  static ProtocolData Response(const char* hex) { return ProtocolData::ParseResponse(FromHex(hex)); }
};

TEST_F(Modbus, FramesARequestThreeWays) {
  const ProtocolData read = Request("03 0000 000A");
  Rtu rtu(read, 1);
  EXPECT_EQ(rtu.CreateRequest(), FromHex("01 03 0000 000A C5CD"));
  // Address, function and byte count, 20 bytes for ten registers, and two of CRC: 3 + 20 + 2 = 25.
  EXPECT_EQ(rtu.GetResponseSize(), 25);
  EXPECT_EQ(rtu.CreateErrorResponse(ProtocolData::ILLEGAL_DATA_ADDRESS), FromHex("01 83 02 C0F1"));

  Ascii ascii(read, 1);
  // The LRC is the negated sum of the bytes: 01 + 03 + 0A = 0E, which gives F2.
  EXPECT_EQ(AsText(ascii.CreateRequest()), ":01030000000AF2\r\n");
  // The 24 bytes from address to LRC take two characters each; with the colon, CR and LF that is
  // 48 + 3 = 51.
  EXPECT_EQ(ascii.GetResponseSize(), 51);
  EXPECT_EQ(AsText(ascii.CreateErrorResponse(ProtocolData::ILLEGAL_DATA_ADDRESS)), ":0183027A\r\n");

  Tcp tcp(read);
  tcp.transaction_id = 0x1234;
  tcp.unit_id = 7;
  // The length 0006 counts the unit id and the five bytes of the PDU, not the six bytes up to and
  // including itself.
  EXPECT_EQ(tcp.CreateRequest(), FromHex("1234 0000 0006 07 03 0000 000A"));
  EXPECT_EQ(tcp.GetResponseSize(), 29);
  EXPECT_EQ(tcp.CreateErrorResponse(ProtocolData::ILLEGAL_FUNCTION), FromHex("1234 0000 0003 07 83 01"));
}

TEST_F(Modbus, AMultipleWriteCountsItsValues) {
  ProtocolData write;
  write.function = ProtocolData::FORCE_MULTIPLE_COILS;
  write.start = 0x13;
  // Coils are packed from the low bit up: 1,0,1,1,0,0,1,1 is 1 + 4 + 8 + 64 + 128 = CD, and the
  // last two give 01. The quantity 000A comes from the size of the list, as quantity is not set
  // here.
  write.coils = {1, 0, 1, 1, 0, 0, 1, 1, 1, 0};
  EXPECT_EQ(Rtu(write, 1).CreateRequest(), FromHex("01 0F 0013 000A 02 CD01 72CB"));
  write.function = ProtocolData::PRESET_MULTIPLE_REGISTERS;
  write.registers = {0x000A, 0x0102};
  EXPECT_EQ(write.CreateRequest(), FromHex("10 0013 0002 04 000A 0102"));
}

TEST_F(Modbus, ASingleWriteNeedsItsValue) {
  ProtocolData write;
  // With no function set the result is an error telegram: function 0 with the error bit, and code
  // 1 for an illegal function.
  EXPECT_EQ(write.CreateRequest(), FromHex("80 01"));
  for (const auto function : {ProtocolData::FORCE_SINGLE_COIL, ProtocolData::PRESET_SINGLE_REGISTER}) {
    write.function = function;
    EXPECT_THROW(write.CreateRequest(), std::runtime_error);
    Tcp answer(write);
    // The buffer already holds a finished answer. A throw must leave it as it was, or half a frame
    // would follow that answer.
    Bytes answers = FromHex("0001 0000 0003 01 83 02");
    EXPECT_THROW(answer.AppendResponse(answers), std::runtime_error);
    EXPECT_EQ(answers, FromHex("0001 0000 0003 01 83 02")) << "the answers before it";
  }
}

TEST_F(Modbus, AnswersRequests) {
  const std::pair<const char*, const char*> cases[] = {
      {"01 0000 0003", "01 01 05"},     {"04 0000 0001", "04 02 1234"},   {"05 0007 FF00", "05 0007 FF00"},
      {"05 0007 1234", "05 0007 0000"}, {"06 0007 1234", "06 0007 1234"}, {"0F 0013 000A 02 CD01", "0F 0013 000A"},
  };
  for (const auto& [request_hex, response_hex] : cases) {
    ProtocolData data = Request(request_hex);
    // A read request carries no values, so they are supplied here. Those parsed from a write must
    // stay: a coil value other than FF00, such as 1234, reads as off and is answered with 0000.
    if (data.coils.empty()) data.coils = {1, 0, 1};
    if (data.registers.empty()) data.registers = {0x1234};
    EXPECT_EQ(data.CreateResponse(), FromHex(response_hex)) << request_hex;
    EXPECT_EQ(data.GetResponseSize(), std::ssize(FromHex(response_hex))) << request_hex;
  }
}

TEST_F(Modbus, DecodesValues) {
  // The odd fifth byte makes no register and is dropped; the response with three bytes below is
  // treated alike.
  EXPECT_THAT(Request("10 0001 0002 05 000A 0102 FF").registers, ElementsAre(0x000A, 0x0102));
  // A response does not say how many coils were asked for, so a data byte yields all eight, low
  // bit first.
  EXPECT_THAT(Response("02 01 05").coils, ElementsAre(1, 0, 1, 0, 0, 0, 0, 0));
  EXPECT_THAT(Response("03 03 1234 56").registers, ElementsAre(0x1234));
  EXPECT_EQ(Response("10 0001 0002").quantity, 2);
}

TEST_F(Modbus, SaysWhyAPduIsInvalid) {
  // The lengths count from the function code. A multiple write needs 6 bytes up to its byte count,
  // then the data it announces: 6 + 2 = 8. A read response needs 2 + 4 = 6 if it announces four
  // bytes. A function code with the high bit set, like 83, is an error response, and an unknown
  // error code is shown by its number.
  const std::pair<ProtocolData, const char*> cases[] = {
      {Request("03"), "Telegram is incomplete"},
      {Request("03 0000"), "Incorrect telegram length. 3!=5"},
      {Request("07 00"), "Unknown function code: 7"},
      {Request("10 0000 0001"), "Incorrect telegram length. 5!=6"},
      {Request("10 0000 0001 02 00"), "Incorrect telegram length. 7!=8"},
      {Response("03"), "Telegram is incomplete."},
      {Response("83 02"), "Error response: Illegal data address."},
      {Response("83 09"), "Error response: Unknown error (9)."},
      {Response("03 04 0001"), "Incorrect PDU length. 4 != 6"},
      {Response("06 0001"), "Incorrect PDU length. 3 != 5"},
      {Response("2B 00"), "Unknown function code: 43"},
  };
  for (const auto& [data, error] : cases) {
    EXPECT_FALSE(data.valid);
    EXPECT_EQ(data.error, error);
  }
}

TEST_F(Modbus, ChecksTheFrameOfAResponse) {
  const Rtu rtu = Rtu::ParseResponse(FromHex("01 03 02 04D2 3AD9"));
  EXPECT_EQ(rtu.slave_address, 1);
  EXPECT_THAT(rtu.registers, ElementsAre(1234));
  // The same CRC with its two bytes exchanged: RTU sends the low byte first.
  EXPECT_FALSE(Rtu::ParseResponse(FromHex("01 03 02 04D2 D93A")).valid);

  EXPECT_THAT(Ascii::ParseResponse(AsBytes(":01030204D224\r\n")).registers, ElementsAre(1234));
  // A wrong LRC, half a byte, and a frame with nothing in it.
  for (const char* text : {":01030204D225\r\n", ":0\r\n", ":"}) {
    EXPECT_FALSE(Ascii::ParseResponse(AsBytes(text)).valid) << text;
  }
  // The LRC of each of these holds if its characters are read loosely; only the framing tells that it was damaged.
  // The answer 01 03 04 FABF 0540 with one 'A' doubled reads as FAAB F054, and is read by its size up to the CR.
  for (const char* text : {":010304FAABF0540FA\r", ":010304FAABF0540FA\r\n",
                           ":010302002aB0\r\n"}) {  // lower case, which would read as 004A
    EXPECT_FALSE(Ascii::ParseResponse(AsBytes(text)).valid) << text;
  }

  // The length field says 6 although five bytes follow it; the transaction and unit ids are still
  // read. A length of 7 makes the telegram invalid.
  const Tcp one_short = Tcp::ParseResponse(FromHex("0102 0000 0006 09 03 02 04D2"));
  EXPECT_EQ(one_short.transaction_id, 0x0102);
  EXPECT_EQ(one_short.unit_id, 9);
  EXPECT_FALSE(Tcp::ParseResponse(FromHex("0102 0000 0007 09 03 02 04D2")).valid);
}

}  // namespace
}  // namespace quorin::modbus
