#include "gateway/at_command_codec.hpp"

#include <gtest/gtest.h>

namespace quorin::protocols {
namespace {

TEST(AtCommand, KnowsFourShapes) {
  const struct {
    const char* line;
    AtCommand::Kind kind;
    const char* name;
    int number;
    const char* value;
  } cases[] = {
      {"OK", AtCommand::kName, "OK", 0, ""},
      {"SIM--2x", AtCommand::kNameNumber, "SIM", 2, ""},
      {"+CSQ: 17,-99", AtCommand::kNameValue, "+CSQ", 0, " 17,-99"},
      {"a::b", AtCommand::kNameValue, "a", 0, "b"},
      {"SIM-2: READY", AtCommand::kNameNumberValue, "SIM", 2, " READY"},
      {"A-B-C", AtCommand::kInvalid, "A", 0, ""},
      {"X-y: 1", AtCommand::kInvalid, "X", 0, ""},
      {"a:b:c", AtCommand::kInvalid, "a", 0, ""},
  };
  for (const auto& c : cases) {
    const AtCommand command(c.line, ":");
    EXPECT_EQ(std::tuple(command.valid, command.kind, command.name, command.number, command.value),
              std::tuple(c.kind != AtCommand::kInvalid, c.kind, std::string(c.name), c.number, std::string(c.value)));
  }
}

TEST(AtCommand, TheAnswerLineIsTheOneThatInforms) {
  const std::pair<const char*, const char*> cases[] = {
      {"AT+CSQ\r\r\n+CSQ: 17,99\r\n\r\nOK\r\n", "+CSQ: 17,99"},
      {"\r\n+CSQ: 17,99\r\n\r\nRING\r\n", "+CSQ: 17,99"},
      {"\r\n+CREG: 2\r\n+CSQ: 17,99\r\n\r\nOK\r\n\r\n+CMTI: \"SM\",3\r\n", "+CSQ: 17,99"},
      {"\r\n^RSSI: 17\r\n\r\nOK\r\n\r\nRING\r\n", "^RSSI: 17"},
      {"\r\n+CSQ: 17,99\r\n\r\n+CMS ERROR: 10\r\n", "+CMS ERROR: 10"},
      {"AT+CSQ\r\r\nOK\r\n", ""},
      {"AT+CSQ\r\r\n+CSQ: 1", ""},
      {"+CSQ: 17,99", ""},
  };
  for (const auto& [answer, line] : cases) EXPECT_EQ(FindAnswerLine(answer, "AT+CSQ"), line) << answer;
}

}  // namespace
}  // namespace quorin::protocols
