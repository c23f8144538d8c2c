#pragma once

#include <string>
#include <string_view>

namespace quorin::protocols {

// One line of a modem's answer: "OK", "SIM-2", "+CSQ: 17,99" or "SIM-2: READY".
struct AtCommand {
  enum Kind { kInvalid, kName, kNameNumber, kNameValue, kNameNumberValue };

  // Any character of `delimiters` sets the value off. A line of another shape is not valid.
  AtCommand(std::string_view line, std::string_view delimiters);

  bool valid = false;
  Kind kind = kInvalid;
  int number = 0;
  std::string name;
  std::string value;  // not trimmed
};

// Whether the line is one of the result codes with which a modem refuses a command.
bool IsAtError(std::string_view line);

// The line of a whole answer that carries the information, or its error code; empty when it has only the echo of the
// command and "OK". A last line without its line feed may have been cut short, and does not count.
std::string FindAnswerLine(std::string_view answer, std::string_view command);

}  // namespace quorin::protocols
