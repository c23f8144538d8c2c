#include <gmock/gmock.h>

#include <array>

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

// The CRC bit by bit, as the standard gives it: reflected polynomial 0xA6BC, nothing in front, inverted at the end.
std::uint16_t BitwiseCrc(ByteView block) {
  std::uint16_t crc = 0;
  for (const std::uint8_t byte : block) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA6BC : crc >> 1;
  }
  return ~crc;
}

// A frame as the standard lays it out, byte by byte: the header block, then the data in blocks of 16.
Bytes FrameByTheRule(std::uint8_t control, std::uint16_t destination, std::uint16_t source, const Bytes& data) {
  Bytes frame = {0x05, 0x64, static_cast<std::uint8_t>(5 + data.size()), control};
  for (const std::uint16_t address : {destination, source}) {
    frame.push_back(address & 0xFF);
    frame.push_back(address >> 8);
  }
  const auto seal = [&frame](std::size_t from) {
    const std::uint16_t crc = BitwiseCrc(ByteView(frame).subspan(from));
    frame.push_back(crc & 0xFF);
    frame.push_back(crc >> 8);
  };
  seal(0);
  for (std::size_t done = 0; done < data.size(); done += 16) {
    const std::size_t start = frame.size();
    frame.insert(frame.end(), data.begin() + done, data.begin() + std::min(done + 16, data.size()));
    seal(start);
  }
  return frame;
}

TEST(Link, FramesAreLaidOutByTheRuleForEverySize) {
  Bytes stream = FromHex("AA");  // frames are appended behind what is there
  Bytes expected = stream;
  LinkReader reader;
  for (std::size_t size = 0; size <= kMaxLinkData; ++size) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 37 + size);
    const LinkFrame frame{.function = size == 0 ? LinkFunction::ACK : LinkFunction::UNCONFIRMED_USER_DATA,
                          .from_master = size % 2 == 0,
                          .destination = static_cast<std::uint16_t>(0xFFFF - size),
                          .source = static_cast<std::uint16_t>(size * 3),
                          .data = data};
    const std::uint8_t control = static_cast<std::uint8_t>(frame.function) | (frame.from_master ? 0x80 : 0);
    const Bytes by_the_rule = FrameByTheRule(control, frame.destination, frame.source, data);
    ASSERT_EQ(EncodeFrame(frame), by_the_rule) << size;
    ASSERT_EQ(by_the_rule.size(), FrameSize(size));
    AppendFrame(stream, {frame.function, frame.from_master, frame.destination, frame.source}, data);
    expected.insert(expected.end(), by_the_rule.begin(), by_the_rule.end());
  }
  EXPECT_EQ(stream, expected);
  reader.Append(ByteView(stream).subspan(1));
  for (std::size_t size = 0; size <= kMaxLinkData; ++size) ASSERT_EQ(reader.Next().value().data.size(), size);

  // A length byte cannot say more; such a frame would carry a wrong length and cut the stream for the peer.
  Bytes untouched = stream;
  EXPECT_THROW(AppendFrame(stream, {}, Bytes(kMaxLinkData + 1)), std::length_error);
  EXPECT_EQ(stream, untouched);
}

TEST(Transport, CutsAFragmentInTwoPartsAsItWouldTheWhole) {
  const Bytes fragment = [] {
    Bytes bytes(3 * 249 + 7);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
  }();
  Segmenter whole;
  Segmenter parts;
  for (const std::size_t head : {0, 1, 2, 4, 248, 249, 250, 600}) {
    const std::vector<Bytes> expected = whole.Split(fragment);
    std::vector<Bytes> cut;
    parts.Split(ByteView(fragment).first(head), ByteView(fragment).subspan(head),
                [&cut](ByteView segment) { cut.push_back(ToBytes(segment)); });
    ASSERT_EQ(cut, expected) << head;
  }
  std::size_t calls = 0;
  parts.Split({}, {}, [&calls](ByteView) { ++calls; });
  EXPECT_EQ(calls, 0U);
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
      {30, 2, -3.7, "01 FDFF"},
      {30, 2, 32767.9, "01 FF7F"},
      {30, 2, 32768, "21 FF7F"},
      {30, 1, -1e10, "21 00000080"},
      {30, 5, 1e39, "21 FFFF7F7F"},
      {30, 5, 0.1, "01 CDCCCC3D"},
      {30, 4, -1e9, "0080"},
      {20, 2, 0x12345678, "01 7856"},
      {20, 1, 4294967295, "01 FFFFFFFF"},
      {30, 2, -32768.9, "01 0080"},
      {30, 2, -32769, "21 0080"},
      {30, 1, 2147483647.9, "01 FFFFFF7F"},
      {30, 1, -2147483648.5, "01 00000080"},
      {30, 1, 2147483648, "21 FFFFFF7F"},
      {30, 1, -0.5, "01 00000000"},
  };
  for (const auto& one : cases) {
    ByteWriter out;
    WriteMeasurement(out, *FindVariation(one.group, one.variation), {one.value, flag::kOnline});
    EXPECT_EQ(out.bytes(), FromHex(one.bytes)) << one.value;
  }
}

TEST(Objects, CarryTheirStateFlagsAndTimeInTheirOwnPlaces) {
  constexpr Timestamp kTime = 0x0102'0304'0506;
  const struct {
    int group, variation;
    Measurement measurement;
    const char* bytes;
  } cases[] = {
      {2, 2, {1, flag::kOnline, kTime}, "81 060504030201"},
      {2, 3, {0, flag::kCommLost, kTime + 0x1234}, "04 3412"},
      {4, 2, {2, flag::kOnline, kTime}, "81 060504030201"},
      {11, 2, {1, flag::kRemoteForced, kTime}, "88 060504030201"},
      {22, 5, {0x1'0000'0001, flag::kOnline, kTime}, "01 01000000 060504030201"},
      {23, 6, {0xABCD, flag::kOnline}, "01 CDAB 000000000000"},
      {32, 3, {-2, flag::kOnline, kTime}, "01 FEFFFFFF 060504030201"},
      {32, 4, {-40000, flag::kOnline, kTime}, "21 0080 060504030201"},
      {32, 7, {1.5, flag::kOnline, kTime}, "01 0000C03F 060504030201"},
      {32, 8, {-0.5, flag::kOnline, kTime}, "01 000000000000E0BF 060504030201"},
      {42, 6, {1e300, flag::kOverRange}, "20 9C7500883CE4377E"},
      {30, 3, {7, flag::kOnline}, "07000000"},
      {50, 4, {0, flag::kOnline}, "0000000000000000000000"},
  };
  for (const auto& one : cases) {
    const Variation& variation = *FindVariation(one.group, one.variation);
    ByteWriter out;
    WriteMeasurement(out, variation, one.measurement, kTime);
    EXPECT_EQ(ToHex(out.bytes()), ToHex(FromHex(one.bytes))) << one.group << "/" << one.variation;
    EXPECT_EQ(out.size(), variation.bits() / 8);
  }
}

// Objects are written into a fragment's room, where the bytes of an object that is not written would be whatever lay
// there before: every variation must fill exactly its own size, an octet string's value included, and a room one
// byte short is refused before anything is written past it.
TEST(Objects, FillTheirWholeSizeAndNoMore) {
  constexpr std::uint8_t kBefore = 0xAA;
  for (int group = 1; group < 256; ++group) {
    for (int number = 1; number < 256; ++number) {
      const Variation* const variation = FindVariation(group, number);
      if (variation == nullptr || variation->is_packed()) continue;
      SCOPED_TRACE(std::to_string(group) + "/" + std::to_string(number));
      const std::size_t size = variation->bits() / 8;
      std::array<std::uint8_t, kMaxObjectSize + 1> room;
      room.fill(kBefore);
      SpanWriter out(room);
      EncodeMeasurement(out, *variation, {0, 0, 0});
      EXPECT_EQ(out.position(), size);
      EXPECT_EQ(ToHex(ByteView(room).first(size)), ToHex(Bytes(size)));
      EXPECT_EQ(room[size], kBefore);

      room.fill(kBefore);
      SpanWriter short_room(ByteSpan(room).first(size - 1));
      EXPECT_THROW(EncodeMeasurement(short_room, *variation, {0, 0, 0}), BufferFull);
      EXPECT_EQ(room[size - 1], kBefore);
    }
  }
  for (const int group : {110, 111}) {
    std::array<std::uint8_t, 1> room{kBefore};
    SpanWriter out(room);
    EncodeMeasurement(out, *FindVariation(group, 1), {0x5A, flag::kOnline});
    EXPECT_EQ(room[0], 0x5A) << group;
  }
}

}  // namespace
}  // namespace quorin::dnp3
