#pragma once

#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"

// Bytes that follow their own length, which takes `size` octets.
namespace quorin::bus {

inline void WriteCounted(ByteWriter& out, ByteView bytes, std::size_t size) {
  if (bytes.size() >> (8 * size) != 0) throw std::length_error("Too long for the bus");
  out.UintBe(bytes.size(), size).Append(bytes);
}

inline ByteView ReadCounted(ByteReader& in, std::size_t size) {
  return in.Take(static_cast<std::size_t>(in.UintBe(size)));
}

}  // namespace quorin::bus
