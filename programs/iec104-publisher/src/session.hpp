#pragma once

#include <memory>

#include "command_timeout.hpp"
#include "config.hpp"
#include "event_lists.hpp"
#include "gi_scheduler.hpp"
#include "quorin/command_slave_interface.hpp"
#include "quorin/timer.hpp"
#include "quorin/tls/stream.hpp"

namespace quorin::iec104 {

// One connection of a control centre, over TCP or TLS. Its life is in session.cpp, commands and the clock in
// session_commands.cpp, events and the interrogation in session_data.cpp.
class Iec104Session final : private LinkControl::Owner {
 public:
  // What takes a view of all connections.
  class Host {
   public:
    // Ends the data transfer of the station's other connections.
    virtual void CheckPrimaryConnection(const Iec104Session& started) = 0;
    virtual bool HasLiveSession(const ClientConfig& station) const = 0;

    // The session may be destroyed from the next handler on.
    virtual void OnEnded() = 0;

   protected:
    ~Host() = default;
  };

  Iec104Session(boost::asio::io_context& io, Host& host, std::uint64_t id, const MasterStationConfig& config,
                ClientConfig& station, EventQueue& queue, std::unique_ptr<tls::Stream> stream);

  // Shakes hands if there is a context, then calls `on_verified`. A session that fails to closes itself.
  void Handshake(const std::optional<tls::Context>& context, std::function<void()> on_verified);

  // Begins to serve, or closes itself if it cannot.
  void Init();
  void CloseConn();

  // Sends what waits in the station's lists, if this is the connection that transfers data.
  void EventAction();
  void TimeSync(bool synchronised);

  const ClientConfig& station() const { return station_; }
  const std::string& peer() const { return stream_->peer_address(); }
  bool live() const { return initialised_; }
  bool started() const { return link_.started(); }
  bool ended() const { return ended_; }

 private:
  using Asdu = iec10x::Asdu;

  LinkControl::Clock::time_point Now() override { return LinkControl::Clock::now(); }
  void Write(ByteView bytes) override { stream_->Write(bytes); }
  void OnStarted() override;
  void OnStopped() override;
  void OnAsdu(Asdu request) override;
  void OnFailed() override { CloseConn(); }

  void ReadHandler(ByteView bytes);
  void ArmLinkBeat();
  void LogError(int level, const char* prefix, const char* where, const boost::system::error_code& error) const;

  bool CheckSignal(const Asdu& request) const;
  bool DoubleCommandHandle(const Asdu& command);
  bool CommandAgeCheck(const Asdu& command);
  void HandleCommand(Asdu command);
  void CommandCallback(const CommandResponse& response);
  void PushTimeTag(const iec10x::InformationObject& command);
  void PopTimeTag(iec10x::InformationObject& confirmation);
  void ClockSync(Asdu command);
  void SendNack(Asdu request);

  void GiHandle(const Asdu& request);
  void ScanLists();
  void ContinueScan();
  void SendEvents();

  boost::asio::io_context& io_;
  Host& host_;
  std::uint64_t id_;
  const MasterStationConfig& config_;
  ClientConfig& station_;
  EventQueue& queue_;
  std::unique_ptr<tls::Stream> stream_;
  std::string name_;  // begins every log line

  LinkControl link_;
  redis::LocalClient client_;
  EventLists lists_;
  CommandSlaveInterface commands_;
  CommandTimeout command_timeout_;
  GiScheduler gi_scheduler_;
  std::map<publisher::Address, std::vector<iec10x::CP56Time2a>> time_tags_;  // of commands, for their confirmations

  Timer link_beat_;
  LinkControl::Clock::time_point next_scan_;
  bool time_synchronised_ = false;
  bool round_posted_ = false;
  bool scanning_ = false;
  bool initialised_ = false;
  bool ended_ = false;
  Lifetime lifetime_;
};

}  // namespace quorin::iec104
