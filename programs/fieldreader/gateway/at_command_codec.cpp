#include "gateway/at_command_codec.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <stdexcept>

#include "quorin/field/text.hpp"

namespace quorin::protocols {

AtCommand::AtCommand(std::string_view line, std::string_view delimiters) {
  const std::vector<std::string> parts = field::SplitMerged(line, delimiters);
  const std::vector<std::string> head = field::SplitMerged(parts.front(), "-");
  name = head.front();
  if (parts.size() > 2 || head.size() > 2) return;

  const bool has_number = head.size() == 2;
  try {
    if (has_number) number = std::stoi(head.back());
  } catch (const std::logic_error&) {
    return;
  }
  if (parts.size() == 2) {
    value = parts.back();
    kind = has_number ? kNameNumberValue : kNameValue;
  } else {
    kind = has_number ? kNameNumber : kName;
  }
  valid = true;
}

bool IsAtError(std::string_view line) {
  return line == "ERROR" || line.starts_with("+CME ERROR") || line.starts_with("+CMS ERROR");
}

std::string FindAnswerLine(std::string_view answer, std::string_view command) {
  // What a modem says unasked ("RING", "+CREG: 1") must not displace the answer, which mostly bears the command's name.
  const auto rank = [command](const std::string& line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) return 0;
    return boost::icontains(command, line.substr(0, colon)) ? 2 : 1;
  };
  std::string found;
  for (const std::string& line : field::Split(answer.substr(0, answer.rfind('\n') + 1), "\r\n")) {
    if (IsAtError(line)) return line;
    if (line.empty() || line == "OK" || line == command) continue;
    if (rank(line) >= rank(found)) found = line;
  }
  return found;
}

}  // namespace quorin::protocols
