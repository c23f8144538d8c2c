#pragma once

#include "quorin/iec10x/collector_store.hpp"
#include "quorin/iec10x/iec103_frame.hpp"
#include "quorin/timer.hpp"
#include "station_config.hpp"

namespace quorin::iec103 {

// Stores what a station reports under the topics of its signals, and sets its fleeting signals back.
class ValuePublisher {
 public:
  ValuePublisher(boost::asio::io_context& io, const StationConfig& config, iec10x::StationStore& store)
      : io_(io), config_(config), store_(store), fleeting_(config.fleeting_signals) {}

  void PushTags(const Frame& frame, const RedisRecord& last_command);

  // The outstation does not report fleeting signals in an interrogation, so we do.
  void GIFleetingTags();

  void SetAllNotopical();
  void ResetTimers() { timers_.clear(); }

 private:
  void PushElement(const Frame& frame, unsigned index, const RedisRecord& last_command);
  void SaveFleeting(const SignalKey& key, const RedisRecord& record);
  void FleetingPointStartTimer(const SignalKey& key, RedisRecord record);
  RedisRecord NotTopical(const ::iec10x::Signal& signal);

  boost::asio::io_context& io_;
  const StationConfig& config_;
  iec10x::StationStore& store_;
  std::map<SignalKey, std::vector<FleetingSignal>> fleeting_;
  std::map<SignalKey, Timer> timers_;
};

}  // namespace quorin::iec103
