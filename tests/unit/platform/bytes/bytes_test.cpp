#include <gtest/gtest.h>

#include "quorin/bytes/checksum.hpp"
#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"

namespace quorin {
namespace {

TEST(Bytes, WritesAndReadsBothByteOrders) {
  ByteWriter out;
  out.U16Le(0x1234).U16Be(0x1234).UintLe(-2, 3).F32Be(1.5F).F64Le(-2.0).UintBe(0x8000000000000001, 8);
  EXPECT_EQ(out.bytes(), FromHex("3412 1234 FEFFFF 3FC00000 00000000000000C0 8000000000000001"));

  ByteReader in(out.bytes());
  EXPECT_EQ(in.U16Le(), 0x1234);
  EXPECT_EQ(in.U16Be(), 0x1234);
  EXPECT_EQ(in.IntLe(3), -2);
  EXPECT_EQ(in.F32Be(), 1.5F);
  EXPECT_EQ(in.F64Le(), -2.0);
  EXPECT_EQ(in.IntBe(8), INT64_MIN + 1);
  EXPECT_TRUE(in.empty());
}

TEST(Bytes, AReadPastTheEndThrowsAndConsumesNothing) {
  const Bytes bytes = FromHex("01 02 03");
  ByteReader in(bytes);
  EXPECT_THROW(in.U32Be(), ShortBuffer);
  EXPECT_THROW(in.Peek(3), ShortBuffer);
  ByteReader field = in.Sub(1);
  EXPECT_THROW(field.U16Le(), ShortBuffer);
  EXPECT_THROW(in.Skip(SIZE_MAX), ShortBuffer);
  EXPECT_EQ(ToHex(in.Rest(), " "), "02 03");
}

// In place, the same bytes as the growing writer makes; a write that does not fit throws before it writes a byte,
// however it is cut up, and a writer over part of the bytes stops at the end of that part.
TEST(Bytes, AWritePastTheEndThrowsAndWritesNothing) {
  Bytes room(12, 0xEE);
  SpanWriter out(room);
  out.U16Le(0x1234).U16Be(0x1234).UintLe<3>(static_cast<std::uint64_t>(-2));
  EXPECT_EQ(ToHex(out.written(), " "), "34 12 12 34 FE FF FF");
  const std::uint16_t words[] = {0x0102, 0xA0B0, 0xFFFF};
  EXPECT_THROW(out.EachUintBe<2>(std::span<const std::uint16_t>(words)), BufferFull);
  EXPECT_THROW(out.UintBe<8>(0), BufferFull);
  EXPECT_THROW(out.Append(Bytes(6)), BufferFull);
  EXPECT_THROW(out.Take(SIZE_MAX), BufferFull);
  EXPECT_THROW(out.Rewrite(8), BufferFull);
  EXPECT_EQ(out.position(), 7U);
  EXPECT_EQ(ToHex(room, " "), "34 12 12 34 FE FF FF EE EE EE EE EE");

  SpanWriter field = out.Sub(3);
  EXPECT_THROW(field.U32Be(0), BufferFull);
  field.U8(1).U16Be(0x0203);
  EXPECT_THROW(field.U8(4), BufferFull);
  out.EachUintBe<1>(std::span<const std::uint16_t>(words).first(2));
  EXPECT_EQ(out.remaining(), 0U);
  out.Rewrite(5).U16Le(0xABCD);
  EXPECT_THROW(out.Rewrite(11).U16Le(0), BufferFull);
  EXPECT_EQ(ToHex(room, " "), "34 12 12 34 FE CD AB 01 02 03 02 B0");
  // A frame is the written part of its room.
  EXPECT_EQ(out.written().size(), room.size());
}

// An object is checked once, as a whole, and its fields, and the objects of a run, follow one another within it.
TEST(Bytes, AnObjectIsTakenWholeOrNotAtAll) {
  Bytes room(8, 0xEE);
  SpanWriter out(room);
  out.U8(0x01);
  EXPECT_THROW(out.Object(8), BufferFull);
  EXPECT_EQ(out.position(), 1U);
  ObjectWriter run = out.Object(6);
  EXPECT_EQ(out.position(), 7U);
  run.Object(3).U16Le(0x0302).U8(0x04);
  ObjectWriter second = run.Object(3);
  second.Take(1)[0] = 0x07;
  second.Fill(1, 0).UintLe<1>(0x06);
  EXPECT_THROW(out.Object(2), BufferFull);
  out.Object(1).U8(0x08);
  EXPECT_EQ(ToHex(room, " "), "01 02 03 04 07 00 06 08");
}

TEST(Bytes, RefusesBadHexadecimalText) {
  for (const char* text : {"1", "0G", "0 1"}) EXPECT_THROW(FromHex(text), DecodeError) << text;
}

TEST(Checksum, GivesTheCatalogueCheckValues) {
  const ByteView check = AsBytes("123456789");
  EXPECT_EQ(checksum::Crc16Modbus(check), 0x4B37);
  EXPECT_EQ(checksum::Crc16Arc(check), 0xBB3D);
  EXPECT_EQ(checksum::Crc16Dnp(check), 0xEA82);
  EXPECT_EQ(checksum::Crc16X25(check), 0x906E);
  EXPECT_EQ(checksum::Sum16(check), 0x01DD);
  EXPECT_EQ(checksum::Lrc(check), 0x23);
  EXPECT_EQ(checksum::Xor8(check), 0x31);
}

}  // namespace
}  // namespace quorin
