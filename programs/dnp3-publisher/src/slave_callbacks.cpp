#include "slave_callbacks.hpp"

#include <algorithm>
#include <cmath>

#include "quorin/dnp3-common/logging.hpp"
#include "quorin/redis_record.hpp"

namespace quorinDNP3 {
namespace {

using quorin::RedisRecord;
using enum SignalType;

// NaN for an infinite value.
double Wrap(double value, double modulus) {
  const double rest = std::fmod(std::trunc(value), modulus);
  return rest < 0 ? rest + modulus : rest;
}

// NaN when the record gives the point no value.
double PointValue(SignalType type, double value) {
  if (std::isnan(value)) return value;
  if (type == BINARY || type == BINARYOUTPUTSTATUS) return value != 0 ? 1 : 0;
  if (type == COUNTER || type == FROZENCOUNTER) return Wrap(value, 0x1p32);
  if (type == DOUBLEBITBINARY) {
    constexpr double kIndeterminate = 3;
    const double state = Wrap(value, 256);
    return state > kIndeterminate ? kIndeterminate : state;
  }
  return value;
}

std::uint8_t GetFlags(SignalType type, const EventRecord& record, bool has_value) {
  std::uint8_t flags = has_value && !record.not_topical ? dnp3::flag::kOnline : dnp3::flag::kCommLost;
  if (record.substituted) flags |= dnp3::flag::kRemoteForced;
  // For a state the same bit means "chattering".
  const bool is_state = type == BINARY || type == DOUBLEBITBINARY || type == BINARYOUTPUTSTATUS;
  if (record.overflow && !is_state) flags |= dnp3::flag::kOverRange;
  return flags;
}

}  // namespace

SlaveCallbacks::SlaveCallbacks(boost::asio::io_context& io, const SlaveConfig& config, dnp3::Outstation& outstation)
    : signals_(config.signals), outstation_(outstation), redis_(io, "dnp3s-cli-" + config.alias), retry_(io) {}

void SlaveCallbacks::Start() {
  if (!redis_.Start()) {
    QLOG_ERROR(kPrefix) << quorin::redis::WithCause("Could not init data handler", redis_.failure());
    return retry_.Until([this] { return redis_.Start(); }, [this] { Start(); });
  }
  for (const auto& entry : signals_) {
    const Signal& point = entry.second;
    if (point.is_command()) continue;
    redis_.Subscribe(point.input_topic, [this, &point](const auto&, const auto& text) { EventCallback(point, text); });
  }
}

void SlaveCallbacks::Stop() {
  retry_.Cancel();
  redis_.Stop();
}

void SlaveCallbacks::EventCallback(const Signal& point, std::string_view message) {
  if (const std::optional<EventRecord> record = ReadEventRecord(message)) return PublishRecord(point, *record, message);
  QLOG_WARN(kPrefix) << "Dropping a message on " << point.input_topic
                     << " that is no record: " << message.substr(0, 80);
}

void SlaveCallbacks::PublishRecord(const Signal& point, const EventRecord& record, std::string_view message) {
  // Only the log needs all of the record.
  QLOG_DEBUG(kPrefix) << colour::kBoldWhite << "Event: " << RedisRecord::Parse(std::string(message)).Str()
                      << colour::kReset;
  if (point.type == TIMEANDINTERVAL) {
    QLOG_DEBUG(kPrefix) << "Time interval update functions not supported!";
  } else if (point.type == OCTETSTRING) {
    QLOG_DEBUG(kPrefix) << "Octet string not supported!";
  } else {
    const double value = PointValue(point.type, record.value);
    const bool has_value = !std::isnan(value);
    // Only a record without a value keeps the last one, and only then is it looked up.
    const double kept = has_value ? value : outstation_.Value(point.point_type(), point.index).value;
    outstation_.Update(point.point_type(), point.index,
                       {kept, GetFlags(point.type, record, has_value), record.timestamp});
  }
}

}  // namespace quorinDNP3
