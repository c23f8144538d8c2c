/*
 * Joins the parts of one server: connections_ lets clients in, mms_ speaks to them from model_,
 * controls_ takes their operates and the Redis clients bring the values. The MMS stack calls back
 * through the private ServerListener base, and its control callbacks go straight to controls_.
 */
#pragma once

#include "connections.hpp"
#include "controls.hpp"
#include "quorin/daemon/retry.hpp"
#include "quorin/iec61850-common/channel.hpp"
#include "quorin/iec61850-common/loop_clock.hpp"
#include "quorin/record_cache.hpp"

namespace Iec61850Publisher {

// One MMS server, over TCP or TLS, whose model follows the records of its signals.
class Server : public Iec61850::IChannel, private stack::ServerListener {
 public:
  Server(boost::asio::io_context& io, ServerConfig config);

  void AddLogicalDevice(const Iec61850::LogicalDeviceConfig& device) override;
  // False also when Redis is not there yet and a retry has been set up.
  bool Start() override;
  void Stop() override;

 private:
  void OnPasswordChecked(bool accepted) override;
  bool CheckControl(const stack::Variable& object) override { return controls_.CommandCheckCallback(object); }
  Outcome Operate(const stack::Variable& object, const stack::ControlRequest& request) override {
    return controls_.CommandHandlerCallback(object, request);
  }

  std::string Title() const { return "Server \"" + config_.ied_name + "\""; }
  bool ConnectToRedis();
  quorin::RedisRecord NewestRecord(const Iec61850::Signal& signal);
  void EventCallback(const std::string& message, const Iec61850::Signal& signal);
  void UpdateDataModel(const quorin::RedisRecord& record, const Iec61850::Signal& signal);

  // Members are built in this order and destroyed in reverse: model_ needs config_, mms_ needs
  // model_ and clock_, and the connections and controls refer to mms_.
  ServerConfig config_;
  stack::Model model_;
  Iec61850::LoopClock clock_;
  stack::Server mms_;
  Connections connections_;
  Controls controls_;
  // The subscriptions refer to its elements, so it must not grow once Start has run.
  std::vector<Iec61850::Signal> signals_;
  quorin::redis::LocalClient subscriber_;
  quorin::redis::LocalClient cache_client_;
  quorin::RecordCache cache_{cache_client_};
  quorin::daemon::Retry redis_retry_;
  bool running_ = false;
};

}  // namespace Iec61850Publisher
