/*
 * Checks the DLMS client against hex strings: HDLC addresses and sequence numbers, decoding of
 * values, joining of blocks, and encoding of requests. Frames go through Client::Receive, which
 * keeps the link state from one call to the next, while bare APDUs go straight to Reply::Add.
 */
#include <gtest/gtest.h>

#include "quorin/dlms/client.hpp"
#include "quorin/dlms/error.hpp"

namespace quorin::dlms {
namespace {

TEST(Dlms, AddressesTakeOneTwoOrFourBytes) {
  const auto snrm = [](std::uint32_t server) { return ToHex(Client({.server_address = server}).SnrmRequest().bytes); };
  // An address byte holds seven bits, shifted left, with the lowest bit set on the last byte:
  // server 1 becomes 03 and client 16 becomes 21. With 1 and 17 in two bytes the server is 02 23,
  // and in four bytes each half takes two.
  EXPECT_EQ(snrm(1), "7EA0070321930F017E");
  EXPECT_EQ(snrm(ServerAddress(1, 17, 1)).substr(6, 6), "022321");
  EXPECT_EQ(snrm(ServerAddress(1, 17, 4)).substr(6, 10), "0002002321");
  // The last four digits plus 1000 make 6678, and 0x4000 puts logical device 1 above the 14 bits
  // of the physical address.
  EXPECT_EQ(ServerAddressOfSerialNumber(12345678), 0x4000u + 6678);
}

TEST(Dlms, OnlyNumbersAndNumericStringsAreNumbers) {
  // Empty braces mean that no number may come out, as for the text "1X", a NaN or a boolean.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"0F FF", -1},      {"06 FFFFFFFF", 4294967295.0}, {"16 1E", 30}, {"17 4366199A", 230.1}, {"0A 03 312E35", 1.5},
      {"0A 02 3158", {}}, {"17 7FC00000", {}},           {"03 01", {}}, {"09 01 12", {}},       {"04 09 FF80", {}},
      {"00", {}},         {"13 02 01 11 02 0102", {}}};
  for (const auto& [hex, number] : cases) EXPECT_EQ(ParseNumber(DecodeValue(FromHex(hex)).Text()), number) << hex;
  // The length claims 4 GB where one byte follows.
  EXPECT_THROW(DecodeValue(FromHex("01 84 FFFFFFFF 00")), DecodeError);
  // Read as arrays of one element, these bytes nest 50,000 deep and must end in an error, not in
  // an exhausted stack.
  EXPECT_THROW(DecodeValue(Bytes(100000, 1)), DecodeError);
}

TEST(Dlms, RepeatedDamagedAndForeignFramesAreNoAnswer) {
  Client client({});
  Reply reply;
  const auto receive = [&](std::uint8_t control, const char* information, std::uint32_t from = 1, bool damage = false) {
    Bytes bytes = hdlc::Encode({{16}, {from}, control, false, FromHex(information)});
    // The frame ends with two checksum bytes and a flag, so this flips a bit of the last
    // information byte after the checksum was made.
    bytes[bytes.size() - 4] ^= damage;
    std::vector<Bytes> notifications;
    return client.Receive(bytes, reply = {}, notifications);
  };
  client.SnrmRequest();
  ASSERT_EQ(receive(hdlc::kUa, ""), kOk);
  const char* const value = "E6E700 C401C100 1107";
  // Control 0x30 carries send number 0. The foreign and the damaged frame must not use it up, or
  // the good frame after them would be refused. Once accepted, the same number again is a
  // repetition.
  EXPECT_EQ(receive(0x30, value, 2), kIncomplete);
  EXPECT_EQ(receive(0x30, value, 1, true), kIncomplete);
  EXPECT_EQ(receive(0x30, value), kOk);
  EXPECT_EQ(receive(0x30, value), kIncomplete);
  // The meter's own access error, 3, is handed through as the result.
  EXPECT_EQ(receive(0x52, "E6E700 C401C1 0103"), 3);
  // A first block must not carry number 2.
  EXPECT_EQ(receive(0x74, "E6E700 C402C1 00 00000002 00 0111"), kWrongBlockNumber);
  EXPECT_EQ(receive(hdlc::kFrmr, ""), kRejected);
}

// In blocks, the data put together are the encoded value of one attribute, or the results of several: for a GET the
// list of them, for a short-name read one choice after the other, as the response would have held them.
TEST(Dlms, BlocksPutTogetherAreTheValueOrTheResults) {
  struct Case {
    std::vector<const char*> apdus;
    bool list;
    std::vector<const char*> items;
  };
  // Lists drop the result byte before each value: 0011 and 07001108 join to 00 1107 00 1108,
  // giving 1107 and 1108. The second case counts its blocks from 0, which is accepted as well.
  const Case cases[] = {
      {{"0C 01 02 00 0001 03 010211", "0C 01 02 01 0002 03 071108"}, false, {"010211071108"}},
      {{"0C 01 02 00 0000 02 0102", "0C 01 02 00 0001 01 11", "0C 01 02 01 0002 03 071108"}, false, {"010211071108"}},
      {{"0C 01 02 00 0001 02 0011", "0C 01 02 01 0002 04 07 00 1108"}, true, {"1107", "1108"}},
      {{"0C 01 02 00 0001 03 000102", "0C 01 02 01 0002 07 1107 1108 001109"}, true, {"010211071108", "1109"}},
      // with the count in front, as some meters send it
      {{"0C 01 02 00 0001 02 0200", "0C 01 02 01 0002 05 1107 00 1108"}, true, {"1107", "1108"}},
      {{"C4 02 C1 00 00000001 00 03 020011", "C4 02 C1 01 00000002 00 04 07 00 1108"}, true, {"1107", "1108"}},
      {{"C4 02 C1 00 00000001 00 03 010211", "C4 02 C1 01 00000002 00 03 071108"}, false, {"010211071108"}},
      {{"0C 01 00 1107"}, false, {"1107"}},
      {{"0C 02 00 1107 00 1108"}, true, {"1107", "1108"}},
  };
  for (const Case& c : cases) {
    Reply reply;
    for (const char* apdu : c.apdus) reply.Add(FromHex(apdu), c.list);
    EXPECT_EQ(reply.more, Reply::More::kNothing) << c.apdus.front();
    std::vector<std::string> items;
    for (const Bytes& item : reply.items()) items.push_back(ToHex(item));
    EXPECT_EQ(items, std::vector<std::string>(c.items.begin(), c.items.end())) << c.apdus.front();
  }
  Reply reply;
  reply.Add(FromHex("0C 01 02 00 0001 02 0102"), false);
  EXPECT_EQ(reply.more, Reply::More::kBlock);
  EXPECT_EQ(reply.block_number(), 1u);
  // Block 3 after block 1 leaves a gap.
  EXPECT_THROW(reply.Add(FromHex("0C 01 02 01 0003 01 11"), false), Error);
  Reply cut;
  // The last block is in, but the joined data announce an array of two elements and hold none.
  EXPECT_THROW(cut.Add(FromHex("0C 01 02 01 0001 02 0102"), false), DecodeError);
}

TEST(Dlms, WritesAndSelections) {
  Object object{kRegister, {1, 0, 1, 8, 0, 255}, 0x100};
  object.values[2] = Value::Integer(DataType::kInt16, -2);
  const Target target[] = {{&object, 2}};
  EXPECT_EQ(EncodeWrite(true, target), FromHex("C101C1 0003 0100010800FF 02 00 10FFFE"));
  // Short names step by 8 for each attribute, so attribute 2 of base 0x100 is 0x108.
  EXPECT_EQ(EncodeWrite(false, target), FromHex("06 01 02 0108 01 10FFFE"));
  // Three entries from the second on are sent as first and last entry, 2 and 4.
  EXPECT_EQ(EncodeRead(false, target[0], Selection::ByEntry(2, 3)),
            FromHex("05 01 04 0108 02 0204 0600000002 0600000004 120001 120000"));
}

}  // namespace
}  // namespace quorin::dlms
