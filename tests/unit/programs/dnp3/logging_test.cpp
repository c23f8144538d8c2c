/*
 * Checks which prefix the console logger gives to a kind of stack entry and at which output level
 * the entry appears. Shown logs one entry and returns what reached standard output. The log levels
 * are global and outlast a test, so each test sets the output level before it calls Shown.
 */
#include <gmock/gmock.h>

#include <algorithm>

#include "quorin/dnp3-common/logging.hpp"

namespace quorinDNP3 {
namespace {

namespace log = quorin::log;
using testing::HasSubstr;

// What the console shows of one stack entry of the given kind.
std::string Shown(unsigned kind) {
  log::set_syslog_level(log::kNowhere);
  testing::internal::CaptureStdout();
  // All bits of the mask are set, so that the output level alone decides what is hidden.
  ConsoleLogger("link", ~0U).Log(kind, "entry");
  return testing::internal::GetCapturedStdout();
}

TEST(ConsoleLogger, ShowsEveryKindUnderItsPrefix) {
  const struct {
    unsigned kind;
    const char* prefix;
  } cases[] = {
      {1, "DNP3"},
      {2, "DNP3"},
      {16, "DNP3"},
      {32, "LINK [RX]"},
      {64, "LINK [RX]"},
      {128, "LINK [TX]"},
      {256, "LINK [TX]"},
      {512, "TRANSPORT [RX]"},
      {1024, "TRANSPORT [TX]"},
      {2048, "APP [RX]"},
      {32768, "APP [RX]"},
      {4096, "APP [TX]"},
      {65536, "APP [TX]"},
  };
  log::set_output_level(log::kDebug);
  for (const auto& one : cases) {
    const std::string line = Shown(one.kind);
    EXPECT_THAT(line, HasSubstr(" " + std::string(one.prefix) + ": ")) << one.kind;
    // One line break means that the entry neither runs into the next nor leaves a blank line.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << one.kind;
    EXPECT_THAT(line, HasSubstr("entry")) << one.kind;
  }
}

TEST(ConsoleLogger, ShowsAnUnknownKindAtTheTopLevel) {
  // An unknown kind still shows at the strictest level that prints, so it cannot get lost.
  log::set_output_level(log::kEmergency);
  EXPECT_THAT(Shown(1 << 20), HasSubstr(" DNP3: "));
  EXPECT_EQ(Shown(64), "");  // a debug entry stays hidden at this level
  log::set_output_level(log::kNowhere);
  EXPECT_EQ(Shown(1 << 20), "");
}

}  // namespace
}  // namespace quorinDNP3
