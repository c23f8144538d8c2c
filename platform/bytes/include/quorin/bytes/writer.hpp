#pragma once

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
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

// A write past the end of a buffer of fixed size. Encoders size their buffers themselves, so this is our fault and
// never the peer's. It is a length error, which the encoders that fill a frame with what fits take as "full".
class BufferFull : public std::length_error {
 public:
  BufferFull() : std::length_error("Write past the end of the buffer") {}
};

// The fields of one object whose whole size SpanWriter::Object has checked already, written without a check of
// their own: on the hot path of an encoder a check per field costs more than the fields. Only SpanWriter makes one, so
// that the bound still stands in one place; the encoder must write no more than the size it took, which its test
// proves by writing each kind of object into a room one byte larger. It is one pointer, passed in a register.
class ObjectWriter {
 public:
  // Over no bytes, where no object is open.
  ObjectWriter() = default;

  // The next `count` bytes, written by the caller.
  ByteSpan Take(std::size_t count) {
    next_ += count;
    return {next_ - count, count};
  }
  // The next `count` bytes, for one of the objects of a run whose size was checked as a whole.
  ObjectWriter Object(std::size_t count) { return ObjectWriter(Take(count).data()); }

  ObjectWriter& Fill(std::size_t count, std::uint8_t value) {
    next_ = std::fill_n(next_, count, value);
    return *this;
  }
  // The low N bytes (0 to 8) of the value, least significant first.
  template <std::size_t N>
  ObjectWriter& UintLe(std::uint64_t value) {
    static_assert(N <= 8);
    for (std::size_t i = 0; i < N; ++i) next_[i] = static_cast<std::uint8_t>(value >> (8 * i));
    next_ += N;
    return *this;
  }
  ObjectWriter& U8(std::uint8_t value) { return UintLe<1>(value); }
  ObjectWriter& U16Le(std::uint16_t value) { return UintLe<2>(value); }

 private:
  friend class SpanWriter;
  explicit ObjectWriter(std::uint8_t* begin) : next_(begin) {}

  std::uint8_t* next_ = nullptr;
};

// Writes wire bytes in place into bytes that it does not own, the way ByteReader reads them: every write goes through
// one bound check, and one that does not fit throws BufferFull and writes nothing. No encoder counts bytes for
// safety; a writer over just the bytes of one field or object (Sub) also proves that the encoder fills it exactly.
class SpanWriter {
 public:
  explicit SpanWriter(ByteSpan bytes) : begin_(bytes.data()), next_(begin_), end_(begin_ + bytes.size()) {}

  std::size_t position() const { return static_cast<std::size_t>(next_ - begin_); }
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - next_); }
  ByteSpan written() const { return {begin_, next_}; }

  // The next `count` bytes, written by the caller.
  ByteSpan Take(std::size_t count) {
    if (count > remaining()) throw BufferFull();
    next_ += count;
    return {next_ - count, count};
  }
  // A writer over the next `count` bytes, for a field of a known size.
  SpanWriter Sub(std::size_t count) { return SpanWriter(Take(count)); }
  // The next `count` bytes, for an object whose fields the caller writes within that size, under this one check.
  ObjectWriter Object(std::size_t count) { return ObjectWriter(Take(count).data()); }
  // A writer over bytes written already, from `offset` up to the position, for a field known only later.
  SpanWriter Rewrite(std::size_t offset) const {
    if (offset > position()) throw BufferFull();
    return SpanWriter({begin_ + offset, next_});
  }

  SpanWriter& Append(ByteView bytes) {
    if (!bytes.empty()) std::memcpy(Take(bytes.size()).data(), bytes.data(), bytes.size());
    return *this;
  }
  SpanWriter& Fill(std::size_t count, std::uint8_t value) {
    std::ranges::fill(Take(count), value);
    return *this;
  }

  // The low N bytes (0 to 8) of the value. N is fixed, so that each byte is one store.
  template <std::size_t N>
  SpanWriter& UintLe(std::uint64_t value) {
    static_assert(N <= 8);
    std::uint8_t* const field = Take(N).data();
    for (std::size_t i = 0; i < N; ++i) field[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return *this;
  }
  template <std::size_t N>
  SpanWriter& UintBe(std::uint64_t value) {
    static_assert(N <= 8);
    std::uint8_t* const field = Take(N).data();
    for (std::size_t i = 0; i < N; ++i) field[i] = static_cast<std::uint8_t>(value >> (8 * (N - 1 - i)));
    return *this;
  }
  // Every value as N bytes, most significant first, under one bound check for all of them.
  template <std::size_t N, typename Value>
  SpanWriter& EachUintBe(std::span<const Value> values) {
    static_assert(N <= 8);
    if (values.size() > remaining() / N) throw BufferFull();
    std::uint8_t* at = Take(N * values.size()).data();
    for (const Value value : values) {
      for (std::size_t i = 0; i < N; ++i)
        *at++ = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * (N - 1 - i)));
    }
    return *this;
  }

  SpanWriter& U8(std::uint8_t value) { return UintLe<1>(value); }
  SpanWriter& U16Le(std::uint16_t value) { return UintLe<2>(value); }
  SpanWriter& U16Be(std::uint16_t value) { return UintBe<2>(value); }
  SpanWriter& U32Le(std::uint32_t value) { return UintLe<4>(value); }
  SpanWriter& U32Be(std::uint32_t value) { return UintBe<4>(value); }

 private:
  std::uint8_t* begin_;
  std::uint8_t* next_;
  std::uint8_t* end_;
};

}  // namespace quorin
