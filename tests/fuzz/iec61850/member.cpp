/*
 * Takes a reported member through the collector's parser to a Redis record and back to MMS values,
 * under a class and type chosen by the input. A DecodeError ends the run as a refusal.
 */
#include "member_layout.hpp"
#include "quorin/iec61850-common/adapters.hpp"
#include "quorin/log/log.hpp"

using namespace Iec61850;

// A class, a type, a value attribute, and the components of a reported member.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr const char* kAttributes[] = {"",      "general", "neut",       "dirPhsC",       "instMag.i",
                                         "mag.f", "mxVal.f", "cVal.ang.f", "valWTr.posVal", "instCVal.mag.i"};
  quorin::log::set_output_level(quorin::log::kNowhere);
  try {
    quorin::ByteReader in({data, size});
    // The remainder bounds the cast: 50 becomes class 9.
    const auto cdc = static_cast<CommonDataClass>(in.U8() % 41);
    const auto type = static_cast<DataAttributeType>(in.U8() % 14);
    const char* attribute = kAttributes[in.U8() % std::size(kAttributes)];
    const auto member = stack::Value::Structure(stack::DecodeValues(in.Rest()));
    const auto reading = Iec61850Collector::ParseReportValuesToRedisRecord(cdc, attribute, member);
    for (const bool control_form : {false, true}) {
      // Without a reading the whole member is converted instead, so the adapters also see
      // structures the parser did not reduce.
      const MMSToRedisAdapter adapter(reading ? *reading->value : member, 0, 1, cdc, type, control_form);
      RedisToMMSAdapter(adapter.record, cdc, type).DropValue();
      RedisToMMSAdapter::RedisValueToIec61850MMSCtlValue(adapter.record, cdc);
    }
  } catch (const quorin::DecodeError&) {
  }
  return 0;
}
