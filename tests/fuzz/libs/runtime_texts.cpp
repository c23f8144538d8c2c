#include <cstdlib>
#include <sstream>

#include "quorin/alarm_condition.hpp"
#include "quorin/bytes/bytes.hpp"
#include "quorin/http_response.hpp"
#include "quorin/ini_file.hpp"
#include "quorin/log/log.hpp"
#include "quorin/record_conventions.hpp"
#include "quorin/uci.hpp"
#include "quorin/uri.hpp"

// Every text format of the runtime library reads the same input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorin;
  log::set_output_level(log::kNowhere);
  const std::string text(AsText({data, size}));

  if (const auto record = RedisRecord::TryParse(text)) {
    ReadCot(*record);
    const auto again = RedisRecord::TryParse(record->Str());
    if (again && again->attributes != record->attributes) std::abort();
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
