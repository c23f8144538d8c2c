/*
 * Hands the input as text, less its first byte, to one of the text parsers in a table. Any
 * std::exception counts as a refusal of the text.
 */
#include "inverters/kaco_codec.hpp"
#include "inverters/solplus_codec.hpp"
#include "inverters/windlog_codec.hpp"
#include "quorin/bytes/checksum.hpp"
#include "quorin/log/log.hpp"

namespace quorin {
namespace {

std::string WithChecksum(const std::string& fields) {
  // The sum covers the fields without the ",!" behind them: "A" becomes "A,!65".
  return fields + ",!" + std::to_string(checksum::Sum8(AsBytes(fields)));
}

void Kaco(const std::string& reply) {
  kaco::IsFrom(reply, 3);
  kaco::CheckSum(reply);
  kaco::FcsCheck(reply);
  kaco::Describe(reply);
  for (const int field : {1, 3, 12}) kaco::GetParam(reply, field);
}

void WindlogColumns(const std::string& text) {
  // One half builds the object and the other updates it, each with its own checksum. Seven
  // characters split into three and four.
  windlog::WindlogData data(WithChecksum(text.substr(0, text.size() / 2)));
  data.SetData(WithChecksum(text.substr(text.size() / 2)));
  data.GetDouble("A");
}

void (*const kParsers[])(const std::string&) = {
    Kaco,
    WindlogColumns,
    [](const std::string& text) { windlog::WindlogData{windlog::FindDataLine(text)}; },
    [](const std::string& text) { windlog::FindVoltage(text); },
    [](const std::string& text) {
      // The text may hold tags of its own and so upset the row around it.
      solplus::GetValue("<tr><td>P</td><td>" + text + "</td><td></td><td></td></tr>", "P");
    },
};

}  // namespace
}  // namespace quorin

// The first byte picks the parser.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorin;
  log::set_output_level(log::kNowhere);
  try {
    if (size > 0) kParsers[data[0] % std::size(kParsers)](std::string(AsText({data + 1, size - 1})));
  } catch (const std::exception&) {
  }
  return 0;
}
