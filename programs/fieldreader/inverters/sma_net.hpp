#pragma once

#include <optional>

#include "inverters/sma_telegram_codec.hpp"
#include "quorin/io/io_handler_base.hpp"

namespace quorin::sma {

struct NetworkDevice {
  std::uint16_t address = 0;
  std::uint32_t serial = 0;
  std::string type;
};

// The master of an SMA-NET bus. A missing or damaged reply gives nothing or false, and LastError says why.
class SmaNet {
 public:
  explicit SmaNet(io::IoHandlerBase& line) : line_(line) {}

  // The network address of the inverter with this serial number.
  std::optional<std::uint16_t> search_device(std::uint32_t serial);

  // The data of all packets. Both throw when another device answers, or when there is more than `capacity`.
  std::optional<Bytes> get_channel_list(std::uint16_t address, std::size_t capacity);
  std::optional<Bytes> data_request(std::uint16_t address, std::uint16_t type, std::uint8_t index,
                                    std::size_t capacity);

  // Broadcasts the time, in seconds since the epoch, and returns it.
  std::uint32_t sync_online();

  // For commissioning a bus.
  bool get_network(std::uint16_t address);
  bool assign_network(std::uint16_t address, std::uint32_t serial, std::uint16_t new_address);
  std::optional<NetworkDevice> get_network_start(int tries);  // the first to answer

  // Gives the devices the addresses 0x100, 0x200 and so on. Returns their number, negated if the last one answers.
  int init_network();

  const std::string& LastError() const { return last_error_; }

 private:
  // `code` tells in the log which exchange got no reply.
  std::optional<Telegram> Exchange(const Telegram& request, int code);
  std::optional<Bytes> Transfer(Telegram request, std::size_t capacity, int code);
  std::optional<NetworkDevice> ReceiveDevice();
  void send_telegram(const Telegram& telegram);
  std::optional<Telegram> receive_telegram();

  io::IoHandlerBase& line_;
  std::string last_error_;
};

}  // namespace quorin::sma
