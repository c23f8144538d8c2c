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

  StationConfig config;
  ::iec10x::Signal breaker;
  PollSession session{config};
  PollSession::Clock::time_point now;
};

TEST_F(PollSessionTest, ACommandWaitsThroughTheHandshakeAndGoesFirst) {
  session.QueueCommand(breaker, {1});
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
  session.QueueCommand(breaker, {1});
  EXPECT_EQ(Request(), "5B");

  EXPECT_TRUE(session.OnBadAnswer());
  EXPECT_EQ(session.TakeRefusedCommands().size(), 1u);
  EXPECT_EQ(Request(), "40");
  EXPECT_FALSE(session.OnSilence());
  EXPECT_EQ(Request(), "49");
}

TEST_F(PollSessionTest, CommandsDoNotWaitForALinkThatNeverComesUp) {
  session.QueueCommand(breaker, {1});
  for (int poll = 0; poll < 10; ++poll) Exchange("10 0E 01 0F 16");
  EXPECT_EQ(session.TakeRefusedCommands().size(), 1u);
}

}  // namespace
}  // namespace quorin::iec101
