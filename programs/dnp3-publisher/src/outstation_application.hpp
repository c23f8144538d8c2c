#pragma once

#include "command_handler.hpp"
#include "slave_callbacks.hpp"

namespace quorinDNP3 {

// One running outstation: its status record, the gateway's clock and, on a serial line, the tracker file.
class OutstationApplication : public StationConfig, private dnp3::OutstationHandler {
 public:
  OutstationApplication(SlaveConfig config, const LinkContext& link);
  ~OutstationApplication() override { MarkMaster(false); }

  bool enabled() const override { return config_.enable; }
  const std::string& name() const override { return config_.name; }
  dnp3::Station& stack() override { return outstation_; }
  void Enable() override;
  void Disable() override;

 private:
  dnp3::CommandStatus Select(const dnp3::Command& command) override { return commands_.Select(command); }
  dnp3::CommandStatus Operate(const dnp3::Command& command, dnp3::OperateType type) override {
    return commands_.Operate(command, type);
  }
  bool NeedsTime() override;
  bool WriteTime(dnp3::Timestamp time) override;
  void OnKeepAlive(bool answered) override { MarkMaster(answered); }
  void OnRequest() override { MarkMaster(true); }

  void MarkMaster(bool connected);
  void DeviceStatusPush(DeviceStatus::ValueType value);

  SlaveConfig config_;
  std::string host_;
  std::optional<PeerTracker> tracker_;  // a server's line keeps its own
  quorin::redis::LocalClient publisher_;
  CommandHandler commands_;
  dnp3::Outstation outstation_;
  SlaveCallbacks callbacks_;
  std::optional<std::chrono::steady_clock::time_point> last_time_write_;
};

}  // namespace quorinDNP3
