#pragma once

#include <deque>

#include "frame_assembler.hpp"
#include "quorin/io/serial_port.hpp"
#include "quorin/lifetime.hpp"
#include "quorin/timer.hpp"
#include "station_config.hpp"

namespace quorin::iec103 {

// The serial line that the stations share. It writes one frame at a time, waits for an answer or its time-out, keeps
// the line quiet for a moment after each received frame, and gives that frame to the station whose address it carries.
class LinkHandler {
 public:
  // Takes the line's settings from the station.
  LinkHandler(boost::asio::io_context& io, const StationConfig& config);

  // False when the port does not open.
  bool Start();
  void Stop();

  // An address that is bound already keeps its binding.
  void BindStation(int link_address, std::function<void()> transmitted, std::function<void(const Frame&)> received);
  void UnBindStation(int link_address) { stations_.erase(link_address); }

  // With `front` the frame overtakes those that wait. A failed write throws, here or out of the event loop.
  void SendFrame(Bytes bytes, int link_address, int timeout_ms, bool front);
  void ClearTxQueue(int link_address);

 private:
  struct Outgoing {
    Bytes bytes;
    int link_address;
    int timeout_ms;
  };

  struct Binding {
    std::function<void()> transmitted;
    std::function<void(const Frame&)> received;
  };

  void Read();
  void ReadCallback(const boost::system::error_code& error, std::size_t count);
  void Deliver(const Frame& frame);
  void Write();

  io::SerialPortBase port_;
  const std::chrono::milliseconds serial_delay_;
  Timer quiet_timer_;  // nothing is written while it runs
  Timer read_pause_;
  std::array<std::uint8_t, 256> received_{};
  FrameAssembler assembler_;
  std::deque<Outgoing> queue_;
  std::map<int, Binding> stations_;
  Lifetime lifetime_;
};

}  // namespace quorin::iec103
