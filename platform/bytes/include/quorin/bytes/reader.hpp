#pragma once

#include <bit>

#include "quorin/bytes/bytes.hpp"

namespace quorin {

// A read past the end of the data.
class ShortBuffer : public DecodeError {
 public:
  ShortBuffer() : DecodeError("Unexpected end of data") {}
};

// The cursor through which every codec reads. It does not own the bytes. A read that does not fit throws ShortBuffer
// and leaves the cursor where it was.
class ByteReader {
 public:
  explicit ByteReader(ByteView bytes) : bytes_(bytes) {}

  std::size_t position() const { return position_; }
  std::size_t remaining() const { return bytes_.size() - position_; }
  bool empty() const { return remaining() == 0; }

  std::uint8_t Peek(std::size_t ahead = 0) const {
    if (ahead >= remaining()) throw ShortBuffer();
    return bytes_[position_ + ahead];
  }

  ByteView Take(std::size_t count) {
    if (count > remaining()) throw ShortBuffer();
    position_ += count;
    return bytes_.subspan(position_ - count, count);
  }
  ByteView Rest() { return Take(remaining()); }
  void Skip(std::size_t count) { Take(count); }
  std::string Text(std::size_t count) { return std::string(AsText(Take(count))); }

  // A cursor over the next `count` bytes, for a field that carries its own length.
  ByteReader Sub(std::size_t count) { return ByteReader(Take(count)); }

  // Integers of 0 to 8 bytes.
  std::uint64_t UintLe(std::size_t size) {
    const ByteView field = TakeInteger(size);
    std::uint64_t value = 0;
    while (size-- > 0) value = value << 8 | field[size];
    return value;
  }
  std::uint64_t UintBe(std::size_t size) {
    std::uint64_t value = 0;
    for (const std::uint8_t byte : TakeInteger(size)) value = value << 8 | byte;
    return value;
  }
  std::int64_t IntLe(std::size_t size) { return SignExtend(UintLe(size), size); }
  std::int64_t IntBe(std::size_t size) { return SignExtend(UintBe(size), size); }

  std::uint8_t U8() { return Take(1)[0]; }
  std::uint16_t U16Le() { return static_cast<std::uint16_t>(UintLe(2)); }
  std::uint16_t U16Be() { return static_cast<std::uint16_t>(UintBe(2)); }
  std::uint32_t U32Le() { return static_cast<std::uint32_t>(UintLe(4)); }
  std::uint32_t U32Be() { return static_cast<std::uint32_t>(UintBe(4)); }

  std::int8_t I8() { return static_cast<std::int8_t>(U8()); }
  std::int16_t I16Le() { return static_cast<std::int16_t>(U16Le()); }
  std::int16_t I16Be() { return static_cast<std::int16_t>(U16Be()); }
  std::int32_t I32Le() { return static_cast<std::int32_t>(U32Le()); }
  std::int32_t I32Be() { return static_cast<std::int32_t>(U32Be()); }

  float F32Le() { return std::bit_cast<float>(U32Le()); }
  float F32Be() { return std::bit_cast<float>(U32Be()); }
  double F64Le() { return std::bit_cast<double>(UintLe(8)); }
  double F64Be() { return std::bit_cast<double>(UintBe(8)); }

 private:
  ByteView TakeInteger(std::size_t size) {
    if (size > 8) throw DecodeError("Integer is wider than 64 bits");
    return Take(size);
  }

  static std::int64_t SignExtend(std::uint64_t value, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t unused = 64 - 8 * size;
    return static_cast<std::int64_t>(value << unused) >> unused;
  }

  ByteView bytes_;
  std::size_t position_ = 0;
};

}  // namespace quorin
