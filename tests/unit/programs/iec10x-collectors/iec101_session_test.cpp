#include <gtest/gtest.h>

#include "poll_session.hpp"

namespace quorin::iec101 {
namespace {

using namespace std::chrono_literals;

constexpr const char* kStatus = "10 0B 01 0C 16";
constexpr const char* kAck = "E5";

class PollSessionTest : public testing::Test {
 protected:
  PollSessionTest() {
    config.link_address = 1;
    config.poll_retry_count = 2;
    config.time_sync_interval_sec = 0;
    config.gi_interval_sec = 10;
    breaker.asdu_type = 45;
  }

  // The control octet, and the type if there is one.
  std::string Request() {
    const Bytes& frame = session.NextRequest(now);
    return frame[0] == 0x10 ? ToHex(Bytes{frame[1]}) : ToHex(Bytes{frame[4], frame[6]}, " ");
  }
  std::string Exchange(const char* answer) {
    std::string request = Request();
    session.OnAnswer(session.Decode(FromHex(answer)).value());
    return request;
  }

  // The texts that end the commands at the deadline, none of them a moment before.
  std::vector<std::string> EndingAt(PollSession::Clock::time_point deadline) {
    EXPECT_TRUE(session.TakeEndedCommands(deadline - 1ms).empty());
    std::vector<std::string> texts;
    for (const auto& ended : session.TakeEndedCommands(deadline)) texts.push_back(ended.record.Str());
    return texts;
  }

  StationConfig config;
  ::iec10x::Signal breaker;
  PollSession session{config};
  PollSession::Clock::time_point now;
};

TEST_F(PollSessionTest, ACommandWaitsThroughTheHandshakeAndGoesFirst) {
  session.QueueCommand(breaker, {1}, now);
  EXPECT_EQ(Exchange(kStatus), "49");
  EXPECT_TRUE(session.TakeRefusedCommands().empty());
  for (const char* request : {"40", "73 2D", "53 64", "7B"}) EXPECT_EQ(Exchange(kAck), request);
  now += 10s;
  EXPECT_EQ(Exchange(kAck), "53 64");
  EXPECT_EQ(Exchange("A2"), "7B");
  EXPECT_EQ(Request(), "69");
}

TEST_F(PollSessionTest, AnUnansweredPollIsNotReplacedByACommand) {
  for (const char* answer : {kStatus, kAck, kAck}) Exchange(answer);
  EXPECT_EQ(Request(), "5B");
  EXPECT_FALSE(session.OnSilence());
  session.QueueCommand(breaker, {1}, now);
  EXPECT_EQ(Request(), "5B");

  EXPECT_TRUE(session.OnBadAnswer());
  EXPECT_EQ(session.TakeRefusedCommands().size(), 1u);
  EXPECT_EQ(Request(), "40");
  EXPECT_FALSE(session.OnSilence());
  EXPECT_EQ(Request(), "49");
}

// Taken by the outstation's link layer and then neither confirmed nor terminated, a command ends by its own time-out.
TEST_F(PollSessionTest, ACommandNotAnsweredInTimeEnds) {
  config.gi_interval_sec = 0;
  for (const char* answer : {kStatus, kAck}) Exchange(answer);
  session.QueueCommand(breaker, {1}, now);
  EXPECT_EQ(Exchange(kAck), "73 2D");
  EXPECT_EQ(EndingAt(now + iec10x::SentCommands::kTimeout), std::vector<std::string>{"1.000000,0,cot=7,cotn"});
  EXPECT_TRUE(session.TakeEndedCommands(now + iec10x::SentCommands::kTimeout).empty());
}

// A command waits while the outstation has no room (DFC), but not for ever: carried out long after the control centre
// gave up on it, it could run twice.
TEST_F(PollSessionTest, ACommandThatWaitsTooLongForRoomEndsUnsent) {
  constexpr const char* kNoRoom = "10 19 01 1A 16";  // no data, DFC
  constexpr const char* kRoom = "10 09 01 0A 16";
  config.gi_interval_sec = 0;
  for (const char* answer : {kStatus, kAck, kNoRoom}) Exchange(answer);
  session.QueueCommand(breaker, {1}, now);
  for (const char* request : {"5B", "7B"}) EXPECT_EQ(Exchange(kNoRoom), request);
  EXPECT_EQ(EndingAt(now + iec10x::SentCommands::kTimeout), std::vector<std::string>{"1.000000,0,cot=7,cotn"});
  EXPECT_EQ(Exchange(kRoom), "5B");
  EXPECT_EQ(Request(), "7B");
}

TEST_F(PollSessionTest, CommandsDoNotWaitForALinkThatNeverComesUp) {
  session.QueueCommand(breaker, {1}, now);
  for (int poll = 0; poll < 10; ++poll) Exchange("10 0E 01 0F 16");
  EXPECT_EQ(session.TakeRefusedCommands().size(), 1u);
}

}  // namespace
}  // namespace quorin::iec101
