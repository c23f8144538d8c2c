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
  // Only an answer shows that the outstation communicates: a listener may accept the connection and close it at once.
  callbacks_.SetAllStatusSigsToNT();
}

void MasterApplication::OnClose() {
  tracker_.Mark(host_, false);
  established_ = false;
  if (phase_ == Phase::kStopped) return;
  Show(DeviceStatus::ValueType::kDown);
  callbacks_.SetAllStatusSigsToNT();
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
  Show(DeviceStatus::ValueType::kUp);
  // The values were overwritten when the communication was lost, and the unchanged ones will make no event.
  master_.DemandIntegrityPoll();
}

// An outstation that has never answered on this connection is lost as well, unless that has been said already.
void MasterApplication::CommFailure() {
  failures_ = std::min(failures_ + 1, kFailureLimit);
  if (failures_ < kFailureLimit || shown_ == DeviceStatus::ValueType::kDown) return;
  QLOG_DEBUG(kPrefix) << colour::kBoldRed << kFailureLimit << " comm failures, setting signals to NT ..."
                      << colour::kReset;
  established_ = false;
  Show(DeviceStatus::ValueType::kDown);
  callbacks_.SetAllStatusSigsToNT();
}

void MasterApplication::Show(DeviceStatus::ValueType status) {
  if (std::exchange(shown_, status) != status) callbacks_.DeviceStatusPush(status);
}

}  // namespace quorinDNP3
