/*
 * Checks the encodings layer by layer: single values, the transport that joins packets into
 * messages, and reports. Expected octets are written as hex and turned into bytes by FromHex.
 * Malformed input ends in one of two ways: a broken structure throws DecodeError, while a value
 * that cannot be read as the type asked for gives an empty result.
 */
#include <gtest/gtest.h>

#include "quorin/iec61850/report.hpp"
#include "quorin/iec61850/transport.hpp"

namespace quorin::iec61850 {
namespace {

Value Decoded(const char* hex) { return DecodeValues(FromHex(hex)).at(0); }

TEST(Value, HasTheBytesThatOtherDevicesExpect) {
  // Integers take the fewest octets that keep the sign: 128 needs a leading 00, as 80 alone would
  // be -128, and 0xFFFFFFFF takes five octets for the same reason. In a bit string the first octet
  // counts unused bits, so the two bits of CodedEnum(2) are 06 80. Half a second is 800000, half
  // of 2^24.
  const std::pair<Value, const char*> kCases[] = {
      {Value::Integer(127), "85 01 7F"},
      {Value::Integer(128), "85 02 0080"},
      {Value::Integer(-129), "85 02 FF7F"},
      {Value::Integer(INT64_MIN), "85 08 8000000000000000"},
      {Value::Unsigned(0xFFFFFFFF), "86 05 00FFFFFFFF"},
      {Value::Float32(1.5f), "87 05 08 3FC00000"},
      {Value::Float64(-2), "87 09 0B C000000000000000"},
      {Value::Bits(quality::kSize, quality::kInvalid | quality::kBlocked), "84 03 03 4008"},
      {Value::CodedEnum(2), "84 02 06 80"},
      {Value::UtcTime(0x6B2FED37ull * 1000 + 500), "91 08 6B2FED37 800000 0A"},
      {Value::BinaryTime(441'763'200'000 + 2 * 86'400'000 + 5), "8C 06 00000005 0002"},
      {Value::Structure({Value::Boolean(true), Value::Visible("a")}), "A2 06 830101 8A0161"},
  };
  for (const auto& [value, hex] : kCases) {
    EXPECT_EQ(EncodeValues({value}), FromHex(hex)) << hex;
    EXPECT_EQ(Decoded(hex), value) << hex;
  }
}

TEST(Value, KeepsEveryMillisecond) {
  // The fraction has 24 bits, so 1 ms is 16777.216 steps. Cut to 16777 and cut again on reading,
  // it would come back as 0; a whole second of values shows that the rounding holds for each.
  for (std::uint64_t ms = 4'000'000'000'000; ms < 4'000'000'001'000; ++ms)
    EXPECT_EQ(Value::UtcTime(ms).AsEpochMs(), ms);
}

TEST(Value, ToleratesLooseEncodingsButInventsNothing) {
  EXPECT_EQ(Decoded("86 01 FF").AsInteger(), 255);
  EXPECT_EQ(Decoded("A2 80 A2 80 8301FF 0000 0000").items().at(0).items().at(0).AsBoolean(), true);
  // From here the results are empty: a float of too few octets, an integer wider than 64 bits,
  // unused bits without any data, and values asked for as another type.
  EXPECT_FALSE(Decoded("87 03 08 3FC0").AsFloat());
  EXPECT_FALSE(Decoded("85 09 010000000000000000").AsInteger());
  EXPECT_FALSE(Decoded("84 01 03").AsBits());
  EXPECT_FALSE(Decoded("84 03 03 4008").AsCodedEnum());
  EXPECT_FALSE(Decoded("85 01 01").AsBoolean());
}

TEST(Value, BoundsLengthsAndNesting) {
  // In turn: fewer octets than announced, a length far beyond the input, a length of five octets,
  // an open length on a plain value, and an open structure that never ends.
  for (const char* hex : {"85 02 01", "89 84 FFFFFFFF 00", "89 85 0000000001 00", "85 80 0000", "A2 80 830101"}) {
    EXPECT_THROW(Decoded(hex), DecodeError) << hex;
  }
  Bytes nested;
  for (int depth = 0; depth <= ber::kMaxDepth; ++depth) nested = ber::Encode(0xA2, {nested});
  EXPECT_THROW(DecodeValues(nested), DecodeError);
}

TEST(Transport, ReassemblesFromSingleBytesAndBoundsAMessage) {
  Transport transport;
  std::vector<Bytes> messages;
  // The octet after F0 marks the last packet of a message with 80. The first packet has 00, so 01
  // 02 waits for the 03 of the second, while 04 is a message by itself.
  for (const std::uint8_t byte : FromHex("03000009 02F000 0102 03000008 02F080 03 03000008 02F080 04")) {
    transport.Feed({&byte, 1});
    while (const auto message = transport.Next()) messages.push_back(message->data);
  }
  EXPECT_EQ(messages, (std::vector<Bytes>{{1, 2, 3}, {4}}));

  transport.Feed(transport.Data(Bytes(Transport::kMaxMessage + 1)));
  EXPECT_THROW(transport.Next(), DecodeError);
}

TEST(Report, IsSegmentedToThePduSize) {
  const std::vector<mms::VariableSpec> members(60, {{"LD", "LN$ST$Ind"}});
  std::vector<ReportItem> items;
  for (std::uint32_t i = 0; i < members.size(); ++i) {
    // Lengths equal the index, so a value in the wrong place shows. Item 30 exceeds each limit
    // tried and has to come back as a failure without stopping the rest.
    items.push_back({i, trigger::kIntegrity, EncodeValues({Value::Visible(std::string(i == 30 ? 999 : i, 'x'))})});
  }
  for (std::size_t limit = 200; limit < 400; limit += 7) {
    std::uint32_t next = 0;
    const auto pdus = EncodeReport({.id = "id", .options = 0x1FE, .data_set = "set"}, members, items, limit);
    for (std::size_t segment = 0; segment < pdus.size(); ++segment) {
      EXPECT_LE(pdus[segment].size(), limit);
      const auto values = mms::DecodeInformationReport(ber::First(pdus[segment]).content)->values;
      // With these options eight values come first, so 8 is the number of the segment and 9 says
      // whether more follow.
      EXPECT_EQ(values[8].AsInteger(), segment);
      EXPECT_EQ(values[9].AsBoolean(), segment + 1 < pdus.size());
      for (const Report::Entry& entry : DecodeReport(values).entries) {
        ASSERT_EQ(entry.index, next++);
        EXPECT_TRUE(entry.index == 30 ? entry.value.kind() == Kind::kFailure
                                      : entry.value.content().size() == entry.index);
      }
    }
    EXPECT_EQ(next, members.size());
  }
}

TEST(Report, TakesItsMembersFromTheInclusionBitsAlone) {
  // The first octet of a bit string's content counts the unused bits at its end, which a sender may leave set.
  const std::pair<const char*, std::vector<std::size_t>> kCases[] = {
      {"00 80", {0}},
      {"00 01", {7}},
      {"05 FF", {0, 1, 2}},
      {"03 00 00 E0", {16, 17, 18}},
      {"03 00 00 FF", {16, 17, 18, 19, 20}},
      {"07 00 01 FF", {15, 16}},
      {"00 A5 00 00 5A", {0, 2, 5, 7, 25, 27, 28, 30}},
      {"00 FF FF", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"00 00 00", {}},
      {"00", {}},
  };
  for (const auto& [bits, members] : kCases) {
    const Value included(Kind::kBitString, FromHex(bits));
    std::vector<Value> values{Value::Visible("id"), Value::Bits(option::kSize, option::kReason), included};
    // Values repeat the member's index and reasons follow index % 6, so a shift between bits,
    // values and reasons shows.
    for (const std::size_t member : members) values.push_back(Value::Integer(static_cast<std::int64_t>(member)));
    for (const std::size_t member : members) values.push_back(Value::Bits(trigger::kSize, 1u << (member % 6)));

    const Report report = DecodeReport(values);
    EXPECT_EQ(report.member_count, included.AsBitString()->size()) << bits;
    std::vector<std::size_t> found;
    for (const Report::Entry& entry : report.entries) {
      found.push_back(entry.index);
      EXPECT_EQ(entry.value.AsInteger(), static_cast<std::int64_t>(entry.index)) << bits;
      EXPECT_EQ(entry.reason, 1u << (entry.index % 6)) << bits;
    }
    EXPECT_EQ(found, members) << bits;
  }
  // Members far apart in a large data set, as the reports of single changes are.
  for (const std::vector<std::size_t>& members :
       {std::vector<std::size_t>{999}, {0, 77, 500, 999}, {63, 64}, {64}, {7, 8, 56, 960}, {}}) {
    // One octet for the unused count, here 0, and 125 for 1000 members. Member 999 is in octet 1 +
    // 124 as 0x80 >> 7, the last bit.
    std::vector<std::uint8_t> octets(1 + 125);
    std::vector<Value> values{Value::Visible("id"), Value::Bits(option::kSize, 0), {}};
    for (const std::size_t member : members) {
      octets[1 + member / 8] |= 0x80 >> member % 8;
      values.push_back(Value::Integer(static_cast<std::int64_t>(member)));
    }
    values[2] = Value(Kind::kBitString, octets);
    const Report report = DecodeReport(values);
    EXPECT_EQ(report.member_count, 1000u);
    std::vector<std::size_t> found;
    for (const Report::Entry& entry : report.entries) {
      found.push_back(entry.index);
      EXPECT_EQ(entry.value.AsInteger(), static_cast<std::int64_t>(entry.index));
    }
    EXPECT_EQ(found, members);
  }
  // More than seven unused bits, unused bits in a string without data, and no count octet at all.
  for (const char* bad : {"08 00", "01", ""}) {
    EXPECT_THROW(
        DecodeReport({Value::Visible("id"), Value::Bits(option::kSize, 0), Value(Kind::kBitString, FromHex(bad))}),
        DecodeError)
        << bad;
  }
}

TEST(Value, ReadsTheFirstBitsOfABitStringAsAMask) {
  // The first bit sent becomes bit 0 of the mask: 40 08 sets bits 1 and 12, and 00000001 sets bit
  // 31. A count of unused bits above 7, or one without data to take them from, gives no mask.
  const std::pair<const char*, std::optional<std::uint32_t>> kCases[] = {
      {"84 03 03 4008", quality::kInvalid | quality::kBlocked},
      {"84 03 03 C00F", 0x1003u},  // the unused bits at the end are left out
      {"84 02 00 80", 1u},
      {"84 02 07 80", 1u},
      {"84 01 00", 0u},
      {"84 06 00 FFFFFFFF FF", 0xFFFFFFFFu},  // only the first 32
      {"84 05 00 00000001", 0x80000000u},
      {"84 01 03", std::nullopt},
      {"84 02 08 FF", std::nullopt},
      {"84 00", std::nullopt},
      {"85 01 01", std::nullopt},
  };
  for (const auto& [hex, mask] : kCases) EXPECT_EQ(Decoded(hex).AsBits(), mask) << hex;
}

TEST(Report, WhoseValuesDoNotMatchItsInclusionBitsIsRefused) {
  const auto report = [](std::size_t count) {
    // The bits 0b101 include members 0 and 2, so exactly two values must follow; one too few or
    // too many is refused.
    std::vector<Value> values{Value::Visible("id"), Value::Bits(10, 0), Value::Bits(3, 0b101)};
    values.resize(values.size() + count, Value::Integer(1));
    return DecodeReport(values);
  };
  EXPECT_EQ(report(2).entries.at(1).index, 2u);
  EXPECT_THROW(report(1), DecodeError);
  EXPECT_THROW(report(3), DecodeError);
}

}  // namespace
}  // namespace quorin::iec61850
