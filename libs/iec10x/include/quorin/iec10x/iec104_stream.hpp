#pragma once

#include <optional>

#include "quorin/bytes/bytes.hpp"

// What both ends of an IEC 60870-5-104 connection need: cutting the stream into APDUs, and counting them.
namespace quorin::iec104 {

// N(S) and N(R) count modulo 32768.
inline constexpr int kSequenceMask = 0x7FFF;

constexpr std::uint16_t NextSequence(std::uint16_t number) { return (number + 1) & kSequenceMask; }

// How many steps forward lead from one number to the other.
constexpr int SequenceDistance(std::uint16_t from, std::uint16_t to) { return (to - from) & kSequenceMask; }

// Whether the number lies on the way from `first` to `last`, both included.
constexpr bool SequenceWithin(std::uint16_t number, std::uint16_t first, std::uint16_t last) {
  return SequenceDistance(first, number) <= SequenceDistance(first, last);
}

// The stream is not at the start of an APDU. There is no way to find the next one: close the connection.
class FramingError : public DecodeError {
 public:
  using DecodeError::DecodeError;
};

// The length of the APDU that the bytes begin, once two of them are there. Throws FramingError.
std::optional<std::size_t> ApduLength(ByteView bytes);

class ApduSplitter {
 public:
  void Append(ByteView bytes);

  // Takes the next whole APDU, if one has arrived. Throws FramingError.
  std::optional<Bytes> Next();

  void Clear();

 private:
  Bytes buffer_;
  std::size_t taken_ = 0;
};

}  // namespace quorin::iec104
