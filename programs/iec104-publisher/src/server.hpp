#pragma once

#include <list>

#include "quorin/tls/listener.hpp"
#include "session.hpp"

namespace quorin::iec104 {

// Accepts the configured hosts over TCP or TLS, and owns their sessions and their stations' queues.
class Server final : private Iec104Session::Host {
 public:
  Server(boost::asio::io_context& io, MasterStationConfig& config) : io_(io), config_(config), listener_(io) {}

  // Throws daemon::StartError if the TLS files do not load or the address cannot be listened on.
  void StartAccept();

  // Stops listening and closes every connection.
  void Shutdown();

  void EventAction(const ClientConfig& station);
  void TimeSync(bool synchronised);

 private:
  void CheckPrimaryConnection(const Iec104Session& started) override;
  bool HasLiveSession(const ClientConfig& station) const override;
  void OnEnded() override;

  void HandleAccept(std::unique_ptr<tls::Stream> stream);
  void Admit(Iec104Session& newcomer);

  boost::asio::io_context& io_;
  MasterStationConfig& config_;
  std::optional<tls::Context> tls_;
  tls::Listener listener_;
  std::map<std::string, EventQueue> queues_;  // by alias
  std::list<Iec104Session> sessions_;
  std::uint64_t session_counter_ = 0;
  bool time_synchronised_ = false;
  Lifetime lifetime_;
};

}  // namespace quorin::iec104
