#include "quorin/service/comparator.hpp"

#include <gmock/gmock.h>

#include <cmath>

namespace quorin::service {
namespace {

TEST(Comparator, HoldsForOneValueAndNotForAnother) {
  const struct {
    const char* expression;
    double holds, fails;
  } cases[] = {{"value!=0", NAN, 0}, {"VALUE >= 12.5", 12.5, NAN}, {"5<value", 6, 5},
               {"value>>5", 6, 5},   {"value<=-1", -1, 0},         {"value==2", 2, 3}};
  for (const auto& c : cases) {
    EXPECT_TRUE(Comparator(c.expression).compare(c.holds)) << c.expression;
    EXPECT_FALSE(Comparator(c.expression).compare(c.fails)) << c.expression;
  }
}

TEST(Comparator, SaysWhatIsWrong) {
  const char* cases[][2] = {{"x>5", "Field 'value' not found"},
                            {"value", "No valid comparison operator found."},
                            {"value=>5", "Failed to convert to double"}};
  for (const auto& c : cases)
    EXPECT_THAT([&] { Comparator{c[0]}; }, testing::ThrowsMessage<std::runtime_error>(testing::StrEq(c[1])));
}

}  // namespace
}  // namespace quorin::service
