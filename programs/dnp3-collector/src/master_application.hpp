#pragma once

#include "master_callbacks.hpp"

namespace quorinDNP3 {

// One running master. It judges from what the stack reports whether the outstation communicates.
class MasterApplication : public StationConfig, private dnp3::MasterHandler {
 public:
  MasterApplication(MasterConfig config, const LinkContext& link);

  bool enabled() const override { return config_.enable; }
  const std::string& name() const override { return config_.name; }
  dnp3::Station& stack() override { return master_; }
  void Enable() override;
  void Disable() override;

 private:
  enum class Phase { kWithoutRedis, kRunning, kStopped };

  void OnOpen() override;
  void OnClose() override;
  void OnKeepAlive(bool answered) override;
  void OnTaskComplete(dnp3::TaskResult result) override;
  void OnReadings(const std::vector<dnp3::Reading>& readings) override;
  dnp3::Timestamp WallClock() override;

  void CommOk();
  void CommFailure();
  void Announce(bool established);

  MasterConfig config_;
  std::string host_;
  PeerTracker tracker_;
  dnp3::Master master_;
  MasterCallbacks callbacks_;
  Phase phase_ = Phase::kWithoutRedis;
  bool established_ = false;
  int failures_ = 0;  // since the last success
};

}  // namespace quorinDNP3
