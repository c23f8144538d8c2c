#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <deque>

#include "client_session.hpp"
#include "quorin/command_master_interface.hpp"
#include "quorin/connections_tracker.hpp"
#include "quorin/iec10x/collector_store.hpp"
#include "quorin/iec10x/sent_commands.hpp"
#include "quorin/timer.hpp"
#include "quorin/tls/stream.hpp"

namespace quorin::iec104 {

// Keeps one outstation connected, stores what it reports and passes commands to it.
class Iec104Client final : private ClientSession::Owner {
 public:
  // The configuration must outlive the client. Throws std::invalid_argument if it is unusable.
  Iec104Client(boost::asio::io_context& io, const StationConfig& config);

  // False when Redis cannot be reached.
  bool Start();
  void Stop();

 private:
  using Error = boost::system::error_code;
  using Endpoints = boost::asio::ip::tcp::resolver::results_type;

  void Connect();
  void ResolveCallback(const Error& error, const Endpoints& endpoints);
  void ConnectTo(Endpoints::const_iterator endpoint);
  void ConnectCallback(const Error& error);
  void ConnectFailed(const Error& error, iec10x::StatusType status);
  void ReadCallback(ByteView bytes);
  void LinkBeat();
  void Reconnect();
  void CloseLink();
  void RefuseUnanswered();

  // A command from Redis, held until data transfer starts.
  struct HeldCommand {
    const ::iec10x::Signal* signal;
    RedisRecord record;
    Telegram telegram;
    std::chrono::steady_clock::time_point deadline;
  };

  void RequestPeriodically(Timer& timer, int interval_sec, void (*fill)(iec10x::Asdu&));
  void RequestCallback(const ::iec10x::Signal& signal, const RedisRecord& record);
  void SendCommand(const ::iec10x::Signal& signal, const RedisRecord& record, Telegram telegram);
  void SendHeld();
  void ExpireCommands();
  void EndCommand(const ::iec10x::Signal& signal, const RedisRecord& ending, const char* reason);
  void SaveSignal(const iec10x::InformationObject& object);
  void SetAllNotopical();

  void Write(ByteView apdu) override { stream_.Write(apdu); }
  bool HandleObjects(const Telegram& telegram) override;
  void ReportCommunication(bool good) override;

  const StationConfig& config_;
  ClientSession session_;
  boost::asio::ip::tcp::resolver resolver_;
  tls::Stream stream_;
  bool connected_ = false;
  std::deque<HeldCommand> held_;  // until STARTDT is confirmed, oldest first
  iec10x::SentCommands sent_;     // on this connection
  Timer reconnect_timer_, beat_timer_, gi_timer_, time_sync_timer_;
  iec10x::StationStore store_;
  CommandMasterInterface commands_;
  ConnectionsTracker tracker_;
  Lifetime lifetime_;
};

}  // namespace quorin::iec104
