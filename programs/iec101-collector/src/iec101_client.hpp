#pragma once

#include "poll_session.hpp"
#include "quorin/command_master_interface.hpp"
#include "quorin/connections_tracker.hpp"
#include "quorin/daemon/daemon.hpp"
#include "quorin/iec10x/collector_store.hpp"
#include "quorin/iec10x/collector_timer.hpp"
#include "quorin/io/serial_port.hpp"

namespace quorin::iec101 {

// Polls one outstation over the serial line, stores what it reports and passes commands to it.
class Iec101Client : public daemon::Service {
 public:
  Iec101Client(boost::asio::io_context& io, StationConfig config);

  void Start() override;
  void Stop() override;

 private:
  using Clock = PollSession::Clock;

  void PollCallback();
  void Poll();
  Bytes ReadFrame(Clock::time_point deadline);
  bool HandleFrame(ByteView frame);
  void HandleSilence();
  void HandleBadAnswer(const std::exception& error);

  void SaveSignal(const iec10x::InformationObject& object);
  void CommandCallback(const ::iec10x::Signal& signal, const RedisRecord& record);
  void RefuseCommands();
  void ReportCommunication(bool good);
  void SetAllNotopical();

  boost::asio::io_context& io_;
  const StationConfig config_;
  PollSession session_;
  io::SerialPortBase port_;
  iec10x::CollectorTimer poll_timer_;
  iec10x::StationStore store_;
  CommandMasterInterface commands_;
  ConnectionsTracker tracker_;
};

}  // namespace quorin::iec101
