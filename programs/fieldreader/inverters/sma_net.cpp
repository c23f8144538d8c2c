#include "inverters/sma_net.hpp"

#include <ctime>

#include "quorin/bytes/reader.hpp"
#include "quorin/bytes/writer.hpp"
#include "quorin/log/log.hpp"

namespace quorin::sma {
namespace {

constexpr int kTriesPerLaterPacket = 3;
constexpr std::size_t kMostDevices = 255;

Telegram Management(Command command, std::uint16_t destination, Bytes data = {}) {
  return {.destination = destination, .control = 0x80, .command = command, .data = std::move(data)};
}

}  // namespace

std::optional<std::uint16_t> SmaNet::search_device(std::uint32_t serial) {
  const auto reply =
      Exchange(Management(Command::kSearchDevice, kBroadcast, ByteWriter().U32Le(serial).Release()), 661);
  if (!reply) return std::nullopt;
  if (reply->data.size() < sizeof serial || ByteReader(reply->data).U32Le() != serial) {
    QLOG_WARN(kPrefix) << "Bad serial number in response.";
    return std::nullopt;
  }
  QLOG_INFO(kPrefix) << "serial number OK ";
  return reply->source;
}

std::optional<Bytes> SmaNet::get_channel_list(std::uint16_t address, std::size_t capacity) {
  return Transfer({.destination = address, .command = Command::kGetChannelList}, capacity, 536);
}

std::optional<Bytes> SmaNet::data_request(std::uint16_t address, std::uint16_t type, std::uint8_t index,
                                          std::size_t capacity) {
  const Bytes data = ByteWriter().U16Be(type).U8(index).Release();
  return Transfer({.destination = address, .command = Command::kGetData, .data = data}, capacity, 401);
}

std::uint32_t SmaNet::sync_online() {
  const auto now = static_cast<std::uint32_t>(std::time(nullptr));
  send_telegram(Management(Command::kSyncOnline, kBroadcast, ByteWriter().U32Le(now).Release()));
  QLOG_DEBUG(kPrefix) << "Sync OK";
  return now;
}

bool SmaNet::get_network(std::uint16_t address) {
  return Exchange(Management(Command::kGetNetwork, address), 686).has_value();
}

bool SmaNet::assign_network(std::uint16_t address, std::uint32_t serial, std::uint16_t new_address) {
  const Bytes data = ByteWriter().U16Le(new_address).U32Be(serial).Release();
  return Exchange(Management(Command::kAssignNetwork, address, data), 601).has_value();
}

std::optional<NetworkDevice> SmaNet::get_network_start(int tries) {
  send_telegram(Management(Command::kGetNetworkStart, kBroadcast));
  while (tries-- > 0) {
    if (auto device = ReceiveDevice()) return device;
    QLOG_INFO(kPrefix) << "Failed to receive: " << 739;
  }
  return std::nullopt;
}

int SmaNet::init_network() {
  QLOG_DEBUG(kPrefix) << "Finding new devices";
  send_telegram(Management(Command::kGetNetworkStart, kBroadcast));
  std::vector<NetworkDevice> devices;
  while (devices.size() < kMostDevices) {
    const std::optional<NetworkDevice> device = ReceiveDevice();
    if (!device) break;
    devices.push_back(*device);
  }
  QLOG_INFO(kPrefix) << "Found " << devices.size() << " devices";

  int count = 0;
  bool answered = false;
  for (NetworkDevice& device : devices) {
    const auto address = static_cast<std::uint16_t>(++count << 8);
    QLOG_NOTICE(kPrefix) << std::hex << "Assigning Network Address " << address << " to device " << device.address
                         << " (" << std::dec << device.serial << " : " << device.type << ")";
    if (assign_network(device.address, device.serial, address)) {
      QLOG_NOTICE(kPrefix) << "Device " << std::hex << device.address << " configured";
      device.address = address;
    } else {
      QLOG_WARN(kPrefix) << "Failed to configure device " << std::hex << device.address << " configured";
    }
    answered = get_network(device.address);
    if (!answered) QLOG_DEBUG(kPrefix) << "No more devices to configure";
  }
  return answered ? -count : count;
}

// A reply names neither the request nor the transfer that it answers. One that came after its time-out would be
// taken for the answer to the next request, and a first packet of the last transfer joined to a later packet of
// this one, so what waits on the line before a request answers nothing.
std::optional<Telegram> SmaNet::Exchange(const Telegram& request, int code) {
  if (request.command == Command::kGetData) QLOG_DEBUG(kPrefix) << "Packet: " << int{request.packet};
  line_.Drain(1, 1);
  send_telegram(request);
  std::optional<Telegram> reply = receive_telegram();
  if (!reply) QLOG_INFO(kPrefix) << "Failed to receive: " << code;
  return reply;
}

std::optional<Bytes> SmaNet::Transfer(Telegram request, std::size_t capacity, int code) {
  ByteWriter data;
  std::optional<Bytes> may_recur;  // the last packet, if it was asked for more than once
  // Packets are counted too, since empty ones could go on for ever.
  for (std::size_t packets = 0; packets < capacity; ++packets) {
    std::optional<Telegram> reply;
    int tries = 0;
    for (; tries < (packets == 0 ? 1 : kTriesPerLaterPacket) && !reply; ++tries) {
      reply = Exchange(request, code);
      // If that packet was late rather than lost, each further request for it is answered too.
      for (int copies = 1; copies < kTriesPerLaterPacket; ++copies) {
        if (reply && reply->packet == request.packet && reply->data == may_recur) reply = receive_telegram();
      }
    }
    if (!reply) {
      if (packets > 0 && request.command == Command::kGetChannelList) {
        QLOG_WARN(kPrefix) << "Retry limit reached. Channel list fetch failed";
      }
      return std::nullopt;
    }
    if (request.destination != kBroadcast && reply->source != request.destination) {
      throw DecodeError("Response from another device: " + std::to_string(reply->source));
    }
    if (data.Append(reply->data).size() > capacity) break;
    if (reply->packet == 0) return data.Release();
    request.packet = reply->packet;
    may_recur = tries > 1 ? std::optional(reply->data) : std::nullopt;
  }
  throw DecodeError("Response is too long");
}

std::optional<NetworkDevice> SmaNet::ReceiveDevice() {
  const std::optional<Telegram> reply = receive_telegram();
  if (!reply || reply->data.size() < 12) return std::nullopt;
  ByteReader in(reply->data);
  return NetworkDevice{reply->source, in.U32Le(), in.Text(8).c_str()};
}

void SmaNet::send_telegram(const Telegram& telegram) { line_.Write(CreateTelegram(telegram)); }

std::optional<Telegram> SmaNet::receive_telegram() {
  const std::string flag = "~";
  if (!line_.ReadUntil(flag).ends_with(flag)) {
    last_error_ = line_.last_error;
    return std::nullopt;
  }
  std::string rest = line_.ReadUntil(flag);
  // The first flag closed a damaged telegram. Taken as a start, it would keep every later reply out of step too.
  if (rest == flag) rest = line_.ReadUntil(flag);
  try {
    return ParseTelegram(AsBytes(flag + rest));
  } catch (const DecodeError& error) {
    last_error_ = error.what();
    return std::nullopt;
  }
}

}  // namespace quorin::sma
