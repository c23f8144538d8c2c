#pragma once

#include <array>

#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"

// Application fragments, down to their object headers.
namespace quorin::dnp3 {

enum class Function : std::uint8_t {
  CONFIRM = 0,
  READ = 1,
  WRITE = 2,
  SELECT = 3,
  OPERATE = 4,
  DIRECT_OPERATE = 5,
  DIRECT_OPERATE_NR = 6,
  IMMEDIATE_FREEZE_NR = 8,
  FREEZE_CLEAR_NR = 10,
  FREEZE_AT_TIME_NR = 12,
  ENABLE_UNSOLICITED = 20,
  DISABLE_UNSOLICITED = 21,
  DELAY_MEASURE = 23,
  RECORD_CURRENT_TIME = 24,
  AUTH_REQUEST_NR = 33,
  RESPONSE = 129,
  UNSOLICITED_RESPONSE = 130,
};

// The internal indications: IIN1 in the low byte, IIN2 in the high one.
using Iin = std::uint16_t;
namespace iin {
inline constexpr Iin kEvents = 0x000E;  // the same bits as in Classes
inline constexpr Iin kNeedTime = 0x0010;
inline constexpr Iin kRestart = 0x0080;
inline constexpr Iin kFunctionNotSupported = 0x0100;
inline constexpr Iin kObjectUnknown = 0x0200;
inline constexpr Iin kParameterError = 0x0400;
inline constexpr Iin kEventOverflow = 0x0800;
inline constexpr Iin kRefused = kFunctionNotSupported | kObjectUnknown | kParameterError;
}  // namespace iin

// A set of classes: bit n stands for class n.
using Classes = std::uint8_t;
inline constexpr Classes kClass0 = 0x01;
inline constexpr Classes kEventClasses = 0x0E;
inline constexpr Classes kAllClasses = kClass0 | kEventClasses;
constexpr Classes ClassBit(int number) { return static_cast<Classes>(1 << number); }

struct Apdu {
  Function function = Function::CONFIRM;
  std::uint8_t sequence = 0;
  Bytes objects;
  Iin iin = 0;  // of responses
  bool first = true;
  bool final = true;
  bool confirm = false;
  bool unsolicited = false;

  bool is_response() const { return function >= Function::RESPONSE; }
  bool operator==(const Apdu&) const = default;
};

inline constexpr std::size_t kResponseHeaderSize = 4;

constexpr std::uint8_t NextSequence(std::uint8_t sequence) { return (sequence + 1) & 0x0F; }

// The bytes in front of the objects.
struct ApduHeader {
  std::array<std::uint8_t, kResponseHeaderSize> bytes{};
  std::size_t size = 0;

  ByteView view() const { return {bytes.data(), size}; }
};

Apdu DecodeApdu(ByteView fragment);
ApduHeader EncodeHeader(const Apdu& apdu);
Bytes EncodeApdu(const Apdu& apdu);
std::string Describe(const Apdu& apdu);

enum class Qualifier : std::uint8_t {
  RANGE_8 = 0x00,
  RANGE_16 = 0x01,
  ALL = 0x06,
  COUNT_8 = 0x07,
  COUNT_16 = 0x08,
  INDEXED_8 = 0x17,
  INDEXED_16 = 0x28,
};

// An object header and the bytes of its objects.
struct ObjectBlock {
  std::uint8_t group = 0;
  std::uint8_t variation = 0;
  Qualifier qualifier = Qualifier::ALL;
  std::uint16_t start = 0;
  std::uint32_t count = 0;
  ByteView data;

  bool Is(int other_group, int other_variation) const { return group == other_group && variation == other_variation; }
  bool is_range() const { return qualifier == Qualifier::RANGE_8 || qualifier == Qualifier::RANGE_16; }
  bool is_count() const { return qualifier == Qualifier::COUNT_8 || qualifier == Qualifier::COUNT_16; }

  // Of the index in front of each object.
  std::size_t prefix_size() const {
    return qualifier == Qualifier::INDEXED_16 ? 2 : qualifier == Qualifier::INDEXED_8 ? 1 : 0;
  }
};

// An object whose size we do not know; nothing behind it can be read.
class UnknownObject : public DecodeError {
 public:
  using DecodeError::DecodeError;
};

// The blocks point into the APDU. Throws DecodeError.
std::vector<ObjectBlock> ReadBlocks(const Apdu& apdu);
std::string Describe(const ObjectBlock& block);

ByteWriter& WriteHeader(ByteWriter& out, std::uint8_t group, std::uint8_t variation, Qualifier qualifier);

// The headers that name these classes, events first.
Bytes ClassHeaders(Classes classes);

}  // namespace quorin::dnp3
