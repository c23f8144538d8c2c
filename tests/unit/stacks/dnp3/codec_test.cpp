#include <gmock/gmock.h>

#include "quorin/dnp3/link.hpp"
#include "quorin/dnp3/objects.hpp"
#include "quorin/dnp3/transport.hpp"

namespace quorin::dnp3 {
namespace {

using testing::ElementsAre;

std::vector<Reading> ReadingsOf(std::string_view objects) {
  return ReadMeasurements({.function = Function::RESPONSE, .objects = FromHex(objects)});
}

TEST(Link, FindsFramesAmongJunkHoweverTheBytesAreSplit) {
  const Bytes wire = FromHex("056411c40a0001000615 c0c0153c02063c03063c04061a55");
  const LinkFrame frame{LinkFunction::UNCONFIRMED_USER_DATA, true, 10, 1, FromHex("c0c0153c02063c03063c0406")};
  EXPECT_EQ(EncodeFrame(frame), wire);

  Bytes damaged = wire;
  damaged[15] ^= 1;
  ByteWriter stream;
  stream.Append(FromHex("05 05 64 05")).Append(wire).Append(damaged).Append(ByteView(wire).first(13)).Append(wire);
  for (const std::size_t piece : {1, 7, 1000}) {
    LinkReader reader;
    std::vector<LinkFrame> frames;
    for (ByteReader in(stream.bytes()); !in.empty();) {
      reader.Append(in.Take(std::min(piece, in.remaining())));
      while (const auto next = reader.Next()) frames.push_back(*next);
    }
    EXPECT_THAT(frames, ElementsAre(frame, frame));
  }
}

TEST(Transport, JoinsSegmentsAndDropsGapsAndOversizeFragments) {
  Segmenter segmenter;
  Reassembler reassembler(600);
  const Bytes fragment(600, 7);
  for (int round = 0; round < 30; ++round) {  // past the end of the sequence numbers
    const std::vector<Bytes> segments = segmenter.Split(fragment);
    EXPECT_FALSE(reassembler.Add(segments.at(0)));
    if (round == 5) {
      EXPECT_THROW(reassembler.Add(segments[2]), DecodeError);
      EXPECT_THROW(reassembler.Add(segments[1]), DecodeError);
      continue;
    }
    EXPECT_FALSE(reassembler.Add(segments[1]));
    if (round != 9) {
      EXPECT_EQ(reassembler.Add(segments[2]), fragment);
    }
  }
  const std::vector<Bytes> oversize = segmenter.Split(Bytes(601));
  reassembler.Add(oversize[0]);
  reassembler.Add(oversize[1]);
  EXPECT_THROW(reassembler.Add(oversize[2]), DecodeError);
}

TEST(Objects, AreReadWithTheirIndexFlagsAndTime) {
  using enum PointType;
  EXPECT_THAT(ReadingsOf("010100 0708 02  030101 0001 0101 0B"),
              ElementsAre(Reading{kBinary, 7, false, {0, 1}}, Reading{kBinary, 8, false, {1, 1}},
                          Reading{kDoubleBit, 256, false, {3, 1}}, Reading{kDoubleBit, 257, false, {2, 1}}));
  EXPECT_THAT(ReadingsOf("020317 01 05 81 0A00  330207 01 E80300000001  040328 0100 0600 84 0A00"),
              ElementsAre(Reading{kBinary, 5, true, {1, 1}}, Reading{kDoubleBit, 6, true, {2, 4, 0x010000'0003F2}}));
  EXPECT_THAT(ReadingsOf("140500 0000 FFFFFFFF  1E0407 01 FEFF  2A0717 01 09 03 0000C03F 010000000000"),
              ElementsAre(Reading{kCounter, 0, false, {4294967295, 1}}, Reading{kAnalog, 0, false, {-2, 1}},
                          Reading{kAnalogOutput, 9, true, {1.5, 3, 1}}));
}

TEST(Objects, WithoutAValueAreSteppedOver) {
  EXPECT_THAT(ReadingsOf("0D0217 01 00 00000000000000  2B0217 01 00 000000  6E0300 0001 616263646566"
                         "320400 0000 0000000000000000000000  7A0117 01 00 00000000000000  0A0100 0303 01"),
              ElementsAre(Reading{PointType::kBinaryOutput, 3, false, {1, 1}}));
  for (const char* bad : {"1E0100 0000 01", "1E0100 0100", "630100 0000 00", "1E015B 01", "010117 01 00 01", "1E"}) {
    EXPECT_THROW(ReadingsOf(bad), DecodeError) << bad;
  }
}

TEST(Objects, AreNarrowedWithoutWrappingAnalogs) {
  const struct {
    int group, variation;
    double value;
    const char* bytes;
  } cases[] = {
      {30, 2, -3.7, "01 FDFF"},      {30, 2, 32767.9, "01 FF7F"},    {30, 2, 32768, "21 FF7F"},
      {30, 1, -1e10, "21 00000080"}, {30, 5, 1e39, "21 FFFF7F7F"},   {30, 5, 0.1, "01 CDCCCC3D"},
      {30, 4, -1e9, "0080"},         {20, 2, 0x12345678, "01 7856"}, {20, 1, 4294967295, "01 FFFFFFFF"},
  };
  for (const auto& one : cases) {
    ByteWriter out;
    WriteMeasurement(out, *FindVariation(one.group, one.variation), {one.value, flag::kOnline});
    EXPECT_EQ(out.bytes(), FromHex(one.bytes)) << one.value;
  }
}

}  // namespace
}  // namespace quorin::dnp3
