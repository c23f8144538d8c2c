#pragma once

#include "quorin/bus/message.hpp"

// What client and server say to each other. Numbers are big-endian; a name is a length octet and its text.
//
//   packet   length (2), then a request or an outcome
//   request  object id (4), method name, fields; id 0 looks up the object of that name and replies with its "id"
//   outcome  status (1), whether there is a reply (1), fields
//   field    name, type (1: 0 int32, 1 string, 2 raw bytes), length (2), value
namespace quorin::bus {

inline constexpr std::size_t kPacketHeader = 2;
inline constexpr std::uint32_t kLookup = 0;

struct Request {
  std::uint32_t object = kLookup;
  std::string name;
  Message arguments;
};

// A whole packet. Throws std::length_error if it cannot hold that much.
Bytes Encode(const Request& request);
Bytes Encode(const Outcome& outcome);

std::size_t BodyLength(ByteView header);

// Both take the packet's body, and throw DecodeError.
Request DecodeRequest(ByteView body);
Outcome DecodeOutcome(ByteView body);

}  // namespace quorin::bus
