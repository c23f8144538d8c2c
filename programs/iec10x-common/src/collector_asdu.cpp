#include "quorin/iec10x/collector_asdu.hpp"

#include <cmath>

#include "quorin/log/log.hpp"
#include "quorin/record_conventions.hpp"

namespace quorin::iec10x {
namespace {

InformationObject& AddActivation(Asdu& asdu, AsduType type) {
  asdu.type = type;
  asdu.cause = ACTIVATION;
  return asdu.objects.emplace_back(asdu.MakeObject());
}

bool Fits(std::uint64_t address, int octets) { return address >> (8 * octets) == 0; }

}  // namespace

void FillInterrogation(Asdu& asdu) { AddActivation(asdu, AsduType::C_IC_NA_1).conversion.qoi = kStationInterrogation; }

void FillClockSynchronisation(Asdu& asdu) {
  CP56Time2a now;
  now.SetUnixTime(::iec10x::UnixTimeNow());
  AddActivation(asdu, AsduType::C_CS_NA_1).conversion.Set(now);
}

bool FillCommand(Asdu& asdu, const ::iec10x::Signal& signal, const RedisRecord& record, const char* log_prefix) {
  const auto drop = [&](const char* reason) {
    QLOG_WARN(log_prefix) << "Dropping command (" << reason << "): " << signal.input_topic << " -> " << record.Str();
    return false;
  };
  // It asks to abort a command. Sent as the activation that the ASDU always is, it would carry one out instead.
  if (ReadCot(record) == cot::kDeactivation) return drop("a deactivation");
  const auto type = static_cast<AsduType>(signal.asdu_type);
  const auto address = static_cast<std::uint32_t>(signal.object_address);
  if (!IsSupported(type)) return drop("unsupported type");
  // It would go out as OFF, or as a set-point of 0.
  if (IsCommand(type) && !std::isfinite(record.value)) return drop("no value");
  // Cut short, it would name another object.
  if (!Fits(address, asdu.ioa_size) || !Fits(asdu.common_address, asdu.ca_size)) return drop("address too large");

  InformationObject& object = AddActivation(asdu, type);
  try {
    object.fromRedisRecord(record);
  } catch (const std::exception&) {
    return drop("an attribute is not a number");
  }
  object.ioa = address;
  return true;
}

}  // namespace quorin::iec10x
