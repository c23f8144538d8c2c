#pragma once

#include <optional>

#include "quorin/bytes/reader.hpp"

namespace quorin::iec61850 {

// ISO transport class 0 over TCP (RFC 1006): turns a byte stream into messages and back.
class Transport {
 public:
  // The largest MMS PDU, with room for the headers of the layers in between.
  static constexpr std::size_t kMaxMessage = 66000;

  enum class Kind { kConnectRequest, kConnectConfirm, kDisconnect, kData };

  struct Message {
    Kind kind = Kind::kData;
    Bytes data;
  };

  void Feed(ByteView bytes);

  // The next whole message, its segments joined. Throws DecodeError.
  std::optional<Message> Next();

  Bytes ConnectRequest() const;
  Bytes ConnectConfirm() const;  // answers the request that Next returned
  Bytes Data(ByteView message) const;

 private:
  std::optional<Message> ReadUnit(ByteReader unit);
  void ReadConnectHeader(ByteReader header);
  Bytes ConnectUnit(std::uint8_t code) const;

  Bytes input_;
  std::size_t consumed_ = 0;
  Bytes segments_;
  std::uint8_t size_exponent_ = 13;  // units of up to 8192 bytes
  std::uint16_t peer_reference_ = 0;
  Bytes calling_selector_{0, 1};
  Bytes called_selector_{0, 1};
};

}  // namespace quorin::iec61850
