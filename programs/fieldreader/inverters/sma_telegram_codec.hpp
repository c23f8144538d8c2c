#pragma once

#include "quorin/bytes/bytes.hpp"

namespace quorin::sma {

inline constexpr const char* kPrefix = "SMA-NET";
inline constexpr std::uint16_t kBroadcast = 0;

enum class Command : std::uint8_t {
  kGetNetwork = 1,
  kSearchDevice = 2,
  kAssignNetwork = 3,
  kGetNetworkStart = 6,
  kGetChannelList = 9,
  kSyncOnline = 10,
  kGetData = 11,
};

struct Telegram {
  std::uint16_t source = 0;
  std::uint16_t destination = kBroadcast;
  std::uint8_t control = 0;
  std::uint8_t packet = 0;  // in a reply, anything but 0 says that more follows
  Command command{};
  Bytes data;  // in the order of the wire
};

Bytes CreateTelegram(const Telegram& telegram);

// From flag to flag. Only the size and the FCS are tested; throws DecodeError.
Telegram ParseTelegram(ByteView wire);

constexpr std::uint16_t build_network_adress_basis(std::uint8_t high, std::uint8_t low, std::uint8_t middle) {
  return static_cast<std::uint16_t>(high << 8 | ((low | middle << 4) & 0xFF));
}

}  // namespace quorin::sma
