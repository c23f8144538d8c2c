#include "element_record.hpp"

#include "log_prefix.hpp"
#include "quorin/record_conventions.hpp"

namespace quorin::iec103 {
namespace {

using Type = RedisRecord::Type;

// Records carry their cause in the numbering of IEC 60870-5-101. The other causes have no counterpart there.
constexpr std::pair<CotC, int> kCauses[] = {
    {CotC::NOT_USED, 0},
    {CotC::SPONTANEOUS, cot::kSpontaneous},
    {CotC::CYCLIC, 1},
    {CotC::TEST_MODE, 7},
    {CotC::INTERROGATION, cot::kInterrogated},
    {CotC::INTERROGATION_END, cot::kInterrogated},
    {CotC::REMOTE_OPERATION, cot::kSpontaneous},
};

RedisRecord RecordForCause(CotC cause, const RedisRecord& last_command) {
  const bool refused = cause == CotC::COMMAND_NACK || cause == CotC::GENERIC_WRITE_NACK;
  RedisRecord record;
  if (refused || cause == CotC::COMMAND_ACK || cause == CotC::GENERIC_WRITE_ACK) {
    record = last_command;
    record.Set("cot", cot::kTermination);
    if (refused) record.Set("cotn", 1);
  }
  for (const auto& [received, stored] : kCauses) {
    if (received == cause) record.Set("cot", stored);
  }
  return record;
}

template <typename Event>
void SetEvent(RedisRecord& record, const Event& event, std::int64_t now) {
  record.value = static_cast<int>(event.dpi);
  record.timestamp = event.time.RecentUnixTime(now);
  record.Set("sin", event.sin);
  if constexpr (requires { event.fan; }) record.Set("fan", event.fan);
  if (ReadCot(record) != cot::kTermination) record.SetType(Type::DP);
}

void SetMeasurand(RedisRecord& record, const MEA& mea, std::int64_t now) {
  record.value = mea.value;
  record.timestamp = now;
  record.Set(RedisRecord::Flag::er, mea.er);
  record.Set(RedisRecord::Flag::ov, mea.ov);
  record.SetType(Type::INT);
}

void SetFaultLocation(RedisRecord& record, const M_TME_TA_3& location, std::int64_t now) {
  record.value = location.value;
  record.timestamp = location.time.RecentUnixTime(now);
  record.Set("fan", location.fan);
  record.SetType(Type::FLOAT);
}

}  // namespace

std::optional<RedisRecord> ElementRecord(const Frame& frame, unsigned index, const RedisRecord& last_command,
                                         std::int64_t now) try {
  RedisRecord record = RecordForCause(static_cast<CotC>(frame.cause), last_command);
  record.Set("ioa", int{frame.info_number});
  record.Set("asdu", int{frame.common_address});

  switch (const auto type = static_cast<AsduTypeC>(frame.type)) {
    case AsduTypeC::TTM_TA:
      SetEvent(record, frame.GetElement<M_TTM_TA_3>(index), now);
      return record;
    case AsduTypeC::TMR_TA:
      SetEvent(record, frame.GetElement<M_TMR_TA_3>(index), now);
      return record;
    case AsduTypeC::MEI_NA:
    case AsduTypeC::MEII_NA:
      SetMeasurand(record, frame.GetElement<M_MEII_NA_3>(index).mea, now);
      return record;
    case AsduTypeC::TME_TA:
      SetFaultLocation(record, frame.GetElement<M_TME_TA_3>(index), now);
      return record;
    case AsduTypeC::TYPEUNDEF:
    case AsduTypeC::IRC_NA:
    case AsduTypeC::SYN_TA:
    case AsduTypeC::TGI_NA:
      return std::nullopt;
    default:
      QLOG_WARN(kLog) << "Unsupported type: " << type;
      return std::nullopt;
  }
} catch (const std::range_error&) {
  return std::nullopt;
}

bool CarriesEvents(const Frame& frame) {
  const auto type = static_cast<AsduTypeC>(frame.type);
  return type == AsduTypeC::TTM_TA || type == AsduTypeC::TMR_TA;
}

}  // namespace quorin::iec103
