/*
 * Checks alarm rules written as text with fields parted by colons: parsing, evaluation and
 * printing. Check and Print take the current value and then the previous one, which the rules
 * starting with 3 compare it with.
 */
#include "quorin/alarm_condition.hpp"

#include <gmock/gmock.h>

#include <cmath>

namespace quorin {
namespace {

TEST(AlarmCondition, HoldsForOneValueAndNotForAnother) {
  // The bit rules give the first bit and the number of bits: 24 is 11000 in binary and has bit 3
  // set, 16 is 10000 and has not. 1e300 fits no 64-bit integer and must simply fail to match.
  const struct {
    const char* rule;
    double holds, fails;
  } cases[] = {
      {"0:50:<<", 51, 50},
      {"0:5:!=", 6, 5},
      {"1:10:<:20:<=", 20, 10},
      {"2:1:==:3:1", 24, 16},
      {"2:4294967295:==:0:32", -1, 0},
      {"2:1099511627776:==:0:64", 0x1p40, 1e300},
      {"3:--", 6, 8},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(AlarmCondition(c.rule).Check(c.holds, 7)) << c.rule;
    EXPECT_FALSE(AlarmCondition(c.rule).Check(c.fails, 7)) << c.rule;
  }
}

TEST(AlarmCondition, RefusesBadRulesAndMissingValues) {
  for (const char* rule : {"", "x", "0:5:=", "1:10:<:20", "2:1:==:64:1", "2:1:==:0:65", "2:1:==:-1:1", "3"}) {
    EXPECT_THROW(AlarmCondition{rule}, std::logic_error) << rule;
  }
  EXPECT_THROW(AlarmCondition("0:5:<").Check(NAN, 1), std::logic_error);
  EXPECT_THROW(AlarmCondition("3:++").Check(1, NAN), std::logic_error);
  // A condition without a rule throws another kind of error than a bad rule or a missing value.
  EXPECT_THROW(AlarmCondition().Check(1, 1), std::runtime_error);
}

TEST(AlarmCondition, PrintsTheRuleWithItsValues) {
  EXPECT_EQ(AlarmCondition("1:10:<<:20:<=").Print(15, 0), "10.000000 < 15.000000 <= 20.000000");
  EXPECT_EQ(AlarmCondition("3:++").Print(6, 5), "5.000000++ -> 6.000000");
  EXPECT_EQ(AlarmCondition("2:1:==:3:1").Print(8, 0),
            std::string(31, '0') + "1 == " + std::string(28, '0') + "1000[3:4]");
}

}  // namespace
}  // namespace quorin
