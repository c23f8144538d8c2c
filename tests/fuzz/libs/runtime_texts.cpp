/*
 * Hands one input to each text reader in turn and aborts where two results that must agree do not:
 * a record and its printed form read again, a record read in place and a parsed one, a text and
 * its decoded encoding. The remaining readers only have to come back, though an alarm rule may
 * refuse its text with a logic_error.
 */
#include <bit>
#include <cstdlib>
#include <sstream>

#include "quorin/alarm_condition.hpp"
#include "quorin/bytes/bytes.hpp"
#include "quorin/http_response.hpp"
#include "quorin/ini_file.hpp"
#include "quorin/log/log.hpp"
#include "quorin/record_conventions.hpp"
#include "quorin/record_text.hpp"
#include "quorin/uci.hpp"
#include "quorin/uri.hpp"

// Every text format of the runtime library reads the same input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorin;
  log::set_output_level(log::kNowhere);
  const std::string text(AsText({data, size}));

  const auto record = RedisRecord::TryParse(text);
  if (record) {
    ReadCot(*record);
    // The printed form may be refused; only when it parses must it give the same attributes.
    const auto again = RedisRecord::TryParse(record->Str());
    if (again && again->attributes != record->attributes) std::abort();
  }
  // A text read in place is one that the parser takes, and it reads alike.
  if (RecordText in_place; in_place.Read(text)) {
    // The values are compared by their bits, since a NaN is unequal to itself and 0.0 equals -0.0.
    if (!record || std::bit_cast<std::uint64_t>(in_place.value) != std::bit_cast<std::uint64_t>(record->value) ||
        in_place.timestamp != record->timestamp) {
      std::abort();
    }
    for (const auto& [key, attribute] : record->attributes) {
      if (in_place.TryGetInt(key) != record->TryGetInt(key) || in_place.GetType() != record->GetType()) std::abort();
    }
    // The loop above goes through the parser's keys; this one finds a key that only the reading in
    // place has.
    for (const auto& [key, attribute] : in_place.attributes()) {
      if (!record->Exists(key)) std::abort();
    }
  }
  if (UriDecode(UriEncode(text)) != text) std::abort();
  UriDecode(text);
  HttpResponse().Feed(text);

  std::istringstream ini(text), uci(text), strict_uci(text);
  IniFile().Load(ini);
  Uci().load(uci);
  Uci(Uci::Syntax::kStrict).load(strict_uci);

  try {
    const AlarmCondition rule(text);
    rule.Check(-1e30, 3);
    rule.Print(1e30, 3);
  } catch (const std::logic_error&) {
  }
  return 0;
}
