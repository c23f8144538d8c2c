#pragma once

#include "quorin/bytes/bytes.hpp"

// The kernel and duplex units of the ISO session protocol (ISO 8327).
namespace quorin::iec61850::session {

enum class Kind : std::uint8_t {
  kData = 0x01,
  kFinish = 0x09,
  kDisconnect = 0x0A,
  kRefuse = 0x0C,
  kConnect = 0x0D,
  kAccept = 0x0E,
  kAbort = 0x19,
};

struct Unit {
  Kind kind = Kind::kData;
  ByteView called_selector;
  ByteView user_data;
};

Unit Decode(ByteView bytes);

Bytes Connect(ByteView user_data);
Bytes Accept(const Unit& connect, ByteView user_data);
Bytes Data(ByteView user_data);
Bytes Disconnect(ByteView user_data);

}  // namespace quorin::iec61850::session
