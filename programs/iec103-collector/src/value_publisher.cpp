#include "value_publisher.hpp"

#include <cmath>

#include "element_record.hpp"
#include "log_prefix.hpp"
#include "quorin/iec10x/collector_asdu.hpp"
#include "quorin/record_conventions.hpp"
#include "quorin/redis/message.hpp"

namespace quorin::iec103 {
namespace {

using Type = RedisRecord::Type;

constexpr double kOff = static_cast<int>(DPI::OFF);
constexpr double kOn = static_cast<int>(DPI::ON);

std::optional<Type> RecordType(const FleetingSignal& signal) {
  constexpr std::pair<int, Type> kTypes[] = {
      {1, Type::DP}, {2, Type::DP}, {3, Type::INT}, {4, Type::FLOAT}, {9, Type::INT}};
  for (const auto& [asdu_type, type] : kTypes) {
    if (asdu_type == signal.asdu_type) return type;
  }
  return std::nullopt;
}

RedisRecord InterrogationRecord(const FleetingSignal& signal) {
  RedisRecord record{std::trunc(signal.value), NowMs()};
  record.Set("cot", cot::kInterrogated);
  record.Set("ioa", signal.object_address);
  record.Set("asdu", signal.common_address);
  if (const auto type = RecordType(signal)) {
    record.SetType(*type);
  } else {
    QLOG_WARN(kLog) << "Unsupported fleeting signal type: " << static_cast<iec10x::AsduType>(signal.asdu_type);
  }
  return record;
}

}  // namespace

void ValuePublisher::PushTags(const Frame& frame, const RedisRecord& last_command) {
  for (unsigned index = 0; index < frame.element_count(); ++index) {
    // A key that Redis refuses costs only its own value, not those of the elements after it.
    try {
      PushElement(frame, index, last_command);
    } catch (const redis::ReplyError& error) {
      QLOG_WARN(kLog) << "Element " << int{frame.function_type} << " " << int{frame.info_number} << " " << index
                      << " not stored: " << error.what();
    }
  }
}

void ValuePublisher::PushElement(const Frame& frame, unsigned index, const RedisRecord& last_command) {
  store_.AddToAutolist({frame.function_type, frame.info_number, index});

  const SignalKey key(frame.function_type, frame.info_number, index);
  const bool fleeting = fleeting_.contains(key);
  if (!fleeting && !config_.signals.contains(key)) {
    QLOG_DEBUG(kLog) << "Skipped signal " << static_cast<VariableFrameBase::FunctionType>(frame.function_type) << " "
                     << int{frame.info_number} << " " << index;
    return;
  }

  const auto record = ElementRecord(frame, index, last_command, ::iec10x::UnixTimeNow());
  if (!record) return;
  if (fleeting) {
    if (CarriesEvents(frame) && record->value == kOn) FleetingPointStartTimer(key, *record);
    SaveFleeting(key, *record);
  } else {
    for (const ::iec10x::Signal& signal : config_.signals.at(key)) store_.Save(signal.output_topic, *record);
  }
}

void ValuePublisher::SaveFleeting(const SignalKey& key, const RedisRecord& record) {
  for (FleetingSignal& signal : fleeting_.at(key)) {
    signal.value = record.value;
    store_.Save(signal.output_topic, record);
  }
}

// The signals of a key share a timer, which runs for the last one's time.
void ValuePublisher::FleetingPointStartTimer(const SignalKey& key, RedisRecord record) {
  const std::chrono::milliseconds delay(fleeting_.at(key).back().normalise_time_ms);
  if (delay.count() == 0) return;
  timers_.try_emplace(key, io_).first->second.Start(delay, [this, key, record]() mutable {
    record.value = kOff;
    record.timestamp = NowMs();
    SaveFleeting(key, record);
  });
}

void ValuePublisher::GIFleetingTags() {
  for (const auto& [key, signals] : fleeting_) {
    for (const FleetingSignal& signal : signals) {
      if (signal.gi) store_.Save(signal.output_topic, InterrogationRecord(signal));
    }
  }
}

void ValuePublisher::SetAllNotopical() {
  for (const auto& [key, signals] : config_.signals) {
    for (const ::iec10x::Signal& signal : signals) {
      if (iec10x::IsControl(signal)) continue;
      QLOG_DEBUG(kLog) << "Setting signal " << signal.name << " to NT";
      store_.Save(signal.output_topic, NotTopical(signal));
    }
  }
  for (auto& [key, signals] : fleeting_) {
    for (FleetingSignal& signal : signals) {
      if (iec10x::IsControl(signal)) continue;
      QLOG_DEBUG(kLog) << "Setting fleeting signal " << signal.name << " to NT";
      RedisRecord record = NotTopical(signal);
      record.value = signal.value = RecordType(signal) == Type::DP ? kOff : 0;
      store_.Save(signal.output_topic, record);
    }
  }
}

RedisRecord ValuePublisher::NotTopical(const ::iec10x::Signal& signal) {
  RedisRecord record = store_.Newest(signal.output_topic);
  record.timestamp = NowMs();
  record.Set("cot", cot::kSpontaneous);
  record.Set(RedisRecord::Flag::nt);
  return record;
}

}  // namespace quorin::iec103
