#include "master_application.hpp"

#include <algorithm>

#include "quorin/dnp3-common/logging.hpp"
#include "quorin/record_conventions.hpp"

namespace quorinDNP3 {
namespace {

constexpr int kFailureLimit = 3;

}  // namespace

MasterApplication::MasterApplication(MasterConfig config, const LinkContext& link)
    : config_(std::move(config)),
      host_(link.host),
      tracker_(PeerTracker::Side::kMaster, link.connection, config_.alias),
      master_(link.channel, config_.settings, *this, ConsoleLogger(config_.name, link.log_filter)),
      callbacks_(link.io, config_, master_) {
  tracker_.Mark(host_, false);
}

void MasterApplication::Enable() {
  if (callbacks_.Start()) phase_ = Phase::kRunning;
}

void MasterApplication::Disable() {
  phase_ = Phase::kStopped;
  callbacks_.Stop();
}

void MasterApplication::OnOpen() {
  // If Redis has come up since our start, values would flow from here on, and commands have to as well.
  if (phase_ == Phase::kWithoutRedis) Enable();
  // Failures of an earlier connection say nothing about this one.
  failures_ = 0;
  Announce(true);
}

void MasterApplication::OnClose() {
  tracker_.Mark(host_, false);
  established_ = false;
  if (phase_ != Phase::kStopped) Announce(false);
}

void MasterApplication::OnKeepAlive(bool answered) {
  if (answered) return CommOk();
  tracker_.Mark(host_, false);
  CommFailure();
}

void MasterApplication::OnTaskComplete(dnp3::TaskResult result) {
  result == dnp3::TaskResult::SUCCESS ? CommOk() : CommFailure();
}

void MasterApplication::OnReadings(const std::vector<dnp3::Reading>& readings) {
  for (const dnp3::Reading& reading : readings) callbacks_.SignalChange(reading);
  // Unsolicited events keep the keep-alive away. Without scans, nothing else would ever show that all is well again.
  if (!established_) master_.DemandIntegrityPoll();
}

dnp3::Timestamp MasterApplication::WallClock() { return quorin::NowMs(); }

void MasterApplication::CommOk() {
  tracker_.Mark(host_, true);
  failures_ = 0;
  if (std::exchange(established_, true)) return;
  callbacks_.DeviceStatusPush(DeviceStatus::ValueType::kUp);
  // The values were overwritten when the communication was lost, and the unchanged ones will make no event.
  master_.DemandIntegrityPoll();
}

void MasterApplication::CommFailure() {
  failures_ = std::min(failures_ + 1, kFailureLimit);
  if (failures_ < kFailureLimit || !established_) return;
  QLOG_DEBUG(kPrefix) << colour::kBoldRed << kFailureLimit << " comm failures, setting signals to NT ..."
                      << colour::kReset;
  Announce(false);
}

void MasterApplication::Announce(bool established) {
  established_ = established;
  callbacks_.DeviceStatusPush(established ? DeviceStatus::ValueType::kUp : DeviceStatus::ValueType::kDown);
  callbacks_.SetAllStatusSigsToNT();
}

}  // namespace quorinDNP3
