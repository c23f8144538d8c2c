#pragma once

#include <bit>
#include <utility>

#include "quorin/bytes/bytes.hpp"

namespace quorin {

// Assembles wire bytes, independent of the machine's byte order. Calls chain.
class ByteWriter {
 public:
  // Room for a header or a short frame, so that these take one allocation.
  static constexpr std::size_t kInitialRoom = 64;

  ByteWriter() { bytes_.reserve(kInitialRoom); }
  // Room for that many bytes, where the size is known, so that they are not moved as they come.
  explicit ByteWriter(std::size_t capacity) { bytes_.reserve(capacity); }
  // Goes on at the end of these bytes.
  explicit ByteWriter(Bytes start) : bytes_(std::move(start)) {}

  const Bytes& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  Bytes Release() { return std::exchange(bytes_, {}); }

  ByteWriter& Append(ByteView bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  ByteWriter& Text(std::string_view text) { return Append(AsBytes(text)); }

  // The low `size` bytes (0 to 8) of the value.
  ByteWriter& UintLe(std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) U8(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
  }
  ByteWriter& UintBe(std::uint64_t value, std::size_t size) {
    while (size-- > 0) U8(static_cast<std::uint8_t>(value >> (8 * size)));
    return *this;
  }

  ByteWriter& U8(std::uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }
  ByteWriter& U16Le(std::uint16_t value) { return UintLe(value, 2); }
  ByteWriter& U16Be(std::uint16_t value) { return UintBe(value, 2); }
  ByteWriter& U32Le(std::uint32_t value) { return UintLe(value, 4); }
  ByteWriter& U32Be(std::uint32_t value) { return UintBe(value, 4); }

  ByteWriter& F32Le(float value) { return U32Le(std::bit_cast<std::uint32_t>(value)); }
  ByteWriter& F32Be(float value) { return U32Be(std::bit_cast<std::uint32_t>(value)); }
  ByteWriter& F64Le(double value) { return UintLe(std::bit_cast<std::uint64_t>(value), 8); }
  ByteWriter& F64Be(double value) { return UintBe(std::bit_cast<std::uint64_t>(value), 8); }

 private:
  Bytes bytes_;
};

}  // namespace quorin
