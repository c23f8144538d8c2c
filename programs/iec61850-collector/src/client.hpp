#pragma once

#include "command_handler.hpp"
#include "dataset.hpp"
#include "quorin/connections_tracker.hpp"
#include "quorin/daemon/retry.hpp"
#include "quorin/iec61850-common/channel.hpp"

namespace Iec61850Collector {

// The connection to one server, over TCP or TLS, with the signals, data sets and controls that hang on it.
class Client : public Iec61850::IChannel {
 public:
  Client(boost::asio::io_context& io, ClientConfig config);
  ~Client() override;

  void AddLogicalDevice(const Iec61850::LogicalDeviceConfig& device) override;
  void AddClientDatasetConfig(const DatasetConfig& config);
  void AddStatusSignalConfig(const DeviceStatusConfig& config);

  bool Start() override;
  void Stop() override;

 private:
  struct Connection;
  enum Status { kUp = 1, kDown = 2 };

  void CreateConnection(const char* log_verb);
  void OnConnect();
  void StartControls();
  void OnConnectionLost(const std::string& reason);
  void ReStart();
  void Disconnect();

  void SetAllStatusSigsToNT();
  void DeviceStatusPush(Status status);

  boost::asio::io_context& io_;
  ClientConfig config_;
  quorin::redis::Client record_client_;
  quorin::redis::Client communication_client_;  // only shows in Redis that the server is connected
  quorin::RecordCache cache_{record_client_};
  quorin::CommandMasterInterface command_interface_{io_};
  quorin::ConnectionsTracker tracker_;

  std::vector<Iec61850::Signal> signals_;
  std::vector<std::string> status_topics_;
  std::list<Dataset> datasets_;
  CommandQueue command_queue_;
  std::list<CommandHandler> command_handlers_;

  quorin::daemon::Retry redis_retry_{io_};
  quorin::Timer timer_{io_};  // bounds an attempt, or waits for the next
  std::chrono::milliseconds reconnect_delay_;
  std::unique_ptr<Connection> connection_;
  bool associated_ = false;
};

}  // namespace Iec61850Collector
