/*
 * Checks the helpers that cut text into pieces, read the pieces as numbers and join numbers into
 * hex text.
 */
#include "quorin/field/text.hpp"

#include <gmock/gmock.h>

namespace quorin::field {
namespace {

using testing::ElementsAre;

TEST(Text, Splits) {
  EXPECT_THAT(Split("", "|"), ElementsAre(""));
  // Each character of the second argument is a separator by itself, and empty pieces are kept.
  EXPECT_THAT(Split("a||b,", "|,"), ElementsAre("a", "", "b", ""));
  EXPECT_THAT(SplitMerged("::a::b::", ":"), ElementsAre("", "a", "b", ""));
}

TEST(Text, SplitHexWantsANumberInEveryPiece) {
  // Reading stops at the first character that is no digit, so 0Ax is 10, and 1FF is held down to
  // 255.
  EXPECT_THAT(SplitHex("01 0Ax ff 1FF", " "), ElementsAre(1, 10, 255, 255));
  EXPECT_THAT(SplitHex("10|20", "|", 10), ElementsAre(10, 20));
  for (const char* text : {"", "01  02", "zz", "FFFFFFFFFFFFFFFFF"}) {
    EXPECT_THROW(SplitHex(text, " "), std::runtime_error) << text;
  }
}

TEST(Text, Joins) {
  // The element type sets the width: four digits for 16 bits, one for a bool.
  EXPECT_EQ(JoinHex(std::vector<std::uint16_t>{26, 4096}, ","), "001A,1000");
  EXPECT_EQ(JoinHex(std::vector<bool>{true, false}, ""), "10");
}

}  // namespace
}  // namespace quorin::field
