/*
 * Checks how commands sent to an outstation are paired with its answers. Sent commands are kept in
 * SentCommands until a final answer, a time-out, a lack of room or TakeAll removes them. An answer
 * has no identifier of its own, so it is matched by what it mirrors: the object, its value and the
 * select flag. Time is passed in by the tests, so nothing waits.
 */
#include <gtest/gtest.h>

#include "quorin/iec10x/sent_commands.hpp"
#include "quorin/record_conventions.hpp"

namespace quorin::iec10x {
namespace {

using namespace std::chrono_literals;

class SentCommandsTest : public testing::Test {
 protected:
  SentCommandsTest() { setpoint.asdu_type = static_cast<int>(AsduType::C_SE_NC_1); }

  InformationObject Object(double value, bool select = false) const {
    InformationObject object(3, AsduType::C_SE_NC_1);
    object.ioa = 6000;
    object.common_address = 1;
    object.conversion.SetValue(value);
    object.conversion.se = select;
    return object;
  }
  void Send(double value, bool select = false) {
    // Add returns a command only when it had to push one out, so this also checks that there was
    // room.
    EXPECT_FALSE(sent.Add(setpoint, RedisRecord{value}, Object(value, select), 1, now));
  }
  bool Answer(double value, int cause, bool negative = false, bool select = false) {
    InformationObject answer = Object(value, select);
    answer.cause = static_cast<std::uint8_t>(cause);
    answer.negative = negative;
    return sent.TakeAnswer(answer, "TEST");
  }
  // Value and cot of the ending of each command left.
  std::vector<std::pair<double, int>> Endings(std::vector<SentCommands::Command> commands) const {
    std::vector<std::pair<double, int>> endings;
    for (const auto& command : commands) {
      const RedisRecord ending = SentCommands::Ending(command);
      EXPECT_TRUE(ending.Exists("cotn"));
      // The cot tells how far a command got: 7 if it was never confirmed, 10 if it was confirmed
      // but not terminated.
      endings.emplace_back(ending.value, ReadCot(ending).value_or(0));
    }
    return endings;
  }

  ::iec10x::Signal setpoint;
  SentCommands sent;
  SentCommands::Clock::time_point now;
};

// The outstation leaves the first unanswered, refuses the second and carries out the third.
TEST_F(SentCommandsTest, EachAnswerEndsTheCommandItMirrors) {
  for (const double value : {3001, 3002, 3003}) Send(value);
  EXPECT_TRUE(Answer(3002, ACTIVATION_CON, /*negative=*/true));
  EXPECT_TRUE(Answer(3003, ACTIVATION_CON));
  EXPECT_TRUE(Answer(3003, ACTIVATION_TERM));
  EXPECT_FALSE(Answer(3003, ACTIVATION_TERM));  // nothing follows a last answer
  EXPECT_FALSE(Answer(3002, ACTIVATION_CON));
  // The value fits the command still open, but that one is no select.
  EXPECT_FALSE(Answer(3001, ACTIVATION_CON, false, /*select=*/true));
  EXPECT_FALSE(Answer(3004, ACTIVATION_CON));
  // A cause that doesn't answer a command returns true; false is for an answer that finds no
  // command.
  EXPECT_TRUE(Answer(3004, SPONTANEOUS));  // no answer at all
  EXPECT_EQ(Endings(sent.TakeAll()), (std::vector<std::pair<double, int>>{{3001, 7}}));
}

TEST_F(SentCommandsTest, ASelectEndsWithItsConfirmationAndLikeValuesGoOldestFirst) {
  Send(1, /*select=*/true);
  Send(1);
  Send(1);
  EXPECT_TRUE(Answer(1, ACTIVATION_CON, false, /*select=*/true));
  // The confirmation already ended the select, and the two open commands with the same value are
  // not selects.
  EXPECT_FALSE(Answer(1, ACTIVATION_TERM, false, /*select=*/true));
  EXPECT_TRUE(Answer(1, ACTIVATION_CON));
  // The confirmation and the termination both go to the older of the two equal commands, leaving
  // the other unconfirmed for the refusal below.
  EXPECT_TRUE(Answer(1, ACTIVATION_TERM));
  EXPECT_TRUE(Answer(1, UNKNOWN_OBJECT_ADDRESS));  // a refusal ends one not yet confirmed
  EXPECT_TRUE(sent.TakeAll().empty());
}

TEST_F(SentCommandsTest, ASetPointIsMatchedAsItsFieldHoldsIt) {
  Send(9.1);
  // The field is a 32-bit float, which can't hold 9.1 exactly. The command is kept with the
  // rounded value, so the double doesn't match and the float does.
  EXPECT_FALSE(Answer(9.1, ACTIVATION_CON));
  EXPECT_TRUE(Answer(static_cast<float>(9.1), ACTIVATION_CON));
}

TEST_F(SentCommandsTest, ACommandNotAnsweredInFullEndsByItsOwnTimeOut) {
  Send(1);
  now += 5s;
  Send(2);
  EXPECT_TRUE(Answer(1, ACTIVATION_CON));
  // The first command was sent 5 s before `now`, so this is one second short of its time-out.
  EXPECT_TRUE(sent.TakeExpired(now + SentCommands::kTimeout - 6s).empty());
  // The limit itself counts as expired. It runs from the sending, and the confirmation in between
  // didn't extend it.
  EXPECT_EQ(Endings(sent.TakeExpired(now + SentCommands::kTimeout - 5s)),
            (std::vector<std::pair<double, int>>{{1, 10}}));
  EXPECT_EQ(Endings(sent.TakeExpired(now + SentCommands::kTimeout)), (std::vector<std::pair<double, int>>{{2, 7}}));
  // A late termination finds nothing, since the command was already reported as ended.
  EXPECT_FALSE(Answer(1, ACTIVATION_TERM));
}

TEST_F(SentCommandsTest, TheOldestMakesRoom) {
  for (std::size_t n = 0; n < SentCommands::kMost; ++n) Send(static_cast<double>(n));
  // The list is full, so the first command, value 0, is handed back for the caller to end, and a
  // later answer to it is no longer matched.
  const auto crowded = sent.Add(setpoint, RedisRecord{99}, Object(99), 1, now);
  ASSERT_TRUE(crowded);
  EXPECT_EQ(crowded->record.value, 0);
  EXPECT_FALSE(Answer(0, ACTIVATION_CON));
}

}  // namespace
}  // namespace quorin::iec10x
