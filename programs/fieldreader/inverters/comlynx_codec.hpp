#pragma once

#include <array>
#include <iosfwd>

#include "quorin/bytes/bytes.hpp"

// The frames of the ComLynx bus. Whatever reads received bytes throws DecodeError.
namespace quorin::comlynx {

struct Frame {
  struct Address {
    static constexpr std::uint8_t kEveryGroup = 15;  // as network or subnet
    static constexpr std::uint8_t kEveryNode = 255;

    bool IsWildcard() const { return network == kEveryGroup || subnet == kEveryGroup || node == kEveryNode; }
    bool operator==(const Address&) const = default;

    std::uint8_t network = 0;  // four bits
    std::uint8_t subnet = 0;   // four bits
    std::uint8_t node = 0;
  };

  enum class Type : std::uint8_t { kCan = 1, kGetInfo = 19, kPing = 21 };

  struct Header {
    Address source;
    Address destination;
    Type type{};
    bool application_error = false;
    bool transmission_error = false;
    bool response = false;
  };

  // Whether the bytes end with the flag that their length byte predicts. A frame with escapes never does.
  static bool IsWhole(ByteView wire);

  static Frame Parse(ByteView wire);
  Bytes CreateBuffer() const;

  // Empty unless an error bit is set.
  std::string ErrorMsg() const;

  Header header;
  Bytes data;
};

// The data of a frame that asks for a parameter, or carries it.
struct CanMessage {
  enum class Type : std::uint8_t {
    kNone,
    kBool,
    kSigned8,
    kSigned16,
    kSigned32,
    kUnsigned8,
    kUnsigned16,
    kUnsigned32,
    kFloat,
    kString,
    kPackedBytes,
    kPackedWords,
  };

  static CanMessage Parse(ByteView data);
  Bytes CreateRequest() const;

  // NaN for kNone. Throws for the types that are no number.
  double GetNumeric() const;

  std::uint8_t module = 0;
  std::uint8_t param = 0;
  std::uint8_t subparam = 0;
  Type type = Type::kNone;
  std::uint32_t value = 0;
};

struct GetInfoFrame {
  static constexpr std::size_t kSize = 29;

  static GetInfoFrame Parse(ByteView data);

  std::string product;
  std::string serial_number;
  std::array<int, 3> address{};
  int device_type = 0;
  int device_subtype = 0;
};

// For the log; they do not throw.
std::ostream& operator<<(std::ostream& out, Frame::Type type);
std::ostream& operator<<(std::ostream& out, const Frame::Address& address);
std::ostream& operator<<(std::ostream& out, const Frame::Header& header);
std::ostream& operator<<(std::ostream& out, const Frame& frame);
std::ostream& operator<<(std::ostream& out, CanMessage::Type type);
std::ostream& operator<<(std::ostream& out, const CanMessage& message);
std::ostream& operator<<(std::ostream& out, const GetInfoFrame& info);

}  // namespace quorin::comlynx
