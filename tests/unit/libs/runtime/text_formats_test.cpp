/*
 * Feeds short texts to the INI reader, the URI coder and the serial port settings, and checks the
 * values that come back and the errors for bad words.
 */
#include <gmock/gmock.h>

#include <sstream>

#include "quorin/ini_file.hpp"
#include "quorin/io/serial_config.hpp"
#include "quorin/uri.hpp"

namespace quorin {
namespace {

using testing::ElementsAre;
using testing::StrEq;
using testing::ThrowsMessage;

TEST(IniFile, ReadsSectionsQuotesAndComments) {
  std::istringstream text(
      "top = 1\r\n [ a ] rest\nkey=a[1]\nquoted = \"x y\" ; note\ncut=\"x;y\"\nno equals\n[unused]\n[ a ]\nlate=\n");
  IniFile ini;
  ini.Load(text);
  // Keys ahead of the first header belong to the section with the empty name. `unused` has no key
  // and is not listed, and the blanks within the brackets stay in the name.
  EXPECT_THAT(ini.SectionList(), ElementsAre("", " a "));
  EXPECT_THAT(ini.KeyList(" a "), ElementsAre("cut", "key", "late", "quoted"));
  EXPECT_EQ(ini.Get("top", ""), "1");
  EXPECT_EQ(ini.Get("key", " a "), "a[1]");
  EXPECT_EQ(ini.Get("quoted", " a "), "x y");
  // A semicolon ends the value even between quotes, and the opening quote goes too.
  EXPECT_EQ(ini.Get("cut", " a "), "x");
  EXPECT_EQ(ini.TryGet("key", "none", "unused"), "none");
  EXPECT_THAT([&] { ini.Get("k", "s"); }, ThrowsMessage<std::runtime_error>(StrEq("Target key not found: s[k]")));
  EXPECT_FALSE(ini.Load("/no/such/file"));
}

TEST(Uri, EncodesAllButLettersAndDigits) {
  EXPECT_EQ(UriEncode("a b-Z9\xFF"), "a%20b%2DZ9%FF");
  // A plus stays a plus, and %zz, being no hexadecimal pair, stays as it is.
  EXPECT_EQ(UriDecode("%41+%zz%2f"), "A+%zz/");
  EXPECT_EQ(UriDecode("100%4"), "100%4");
}

TEST(SerialConfig, ParsesItsWords) {
  io::SerialConfig config;
  config.SetParity("e");
  config.SetFlowControl("Software");
  EXPECT_EQ(config.parity, 2);
  EXPECT_EQ(config.flow_control, 1);
  EXPECT_THAT([&] { config.SetParity("no"); },
              ThrowsMessage<std::runtime_error>(StrEq("Could not parse parity string: NO")));
  EXPECT_THROW(config.SetFlowControl("n"), std::runtime_error);
  EXPECT_EQ(config.ParityStr() + " " + config.FlowControlStr(), "even software");
}

}  // namespace
}  // namespace quorin
