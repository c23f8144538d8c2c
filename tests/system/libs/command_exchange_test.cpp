/*
 * Plays select-before-operate command exchanges over a real Redis, from the device's side and from
 * the control centre's, and then plain request and answer calls. The device tests publish commands
 * to "cmd/rout" and compare what comes back on "cmd/rin" and "out" with what reached the handler.
 * In the control centre test the answers arrive through a callback, and the watcher shows which
 * commands were published. Everything shares the one loop of the fixture, so nothing is delivered
 * until a helper or a blocking call runs it.
 */
#include <thread>

#include "loop_test.hpp"
#include "quorin/command_master_interface.hpp"
#include "quorin/command_slave_interface.hpp"
#include "quorin/redis_command.hpp"

namespace quorin {
namespace {

using testing::ElementsAre;
using Texts = std::vector<std::string>;

// Ten minutes, so that no selection expires while a test runs.
constexpr int kLongWindowMs = 600'000;

class DeviceSide : public LoopTest {
 protected:
  // A select_ms of 0 means that commands need no select. A test that wants a feedback value in the
  // list "out" pushes it before this call.
  void Start(int select_ms) {
    master.RegisterCommand(
        "cmd/rout", "out", [this](const RedisRecord& record) { done.push_back(record.Str()); }, select_ms);
    ASSERT_TRUE(master.Start());
    Watch("cmd/rin");
    Watch("out");
  }

  // Returns whatever has been seen once count messages are there. With a count that is too small,
  // the late ones turn up in the result of the next call.
  Texts Answers(const std::string& command, std::size_t count) {
    client.Publish("cmd/rout", command);
    return TakeSeen(count);
  }

  CommandMasterInterface master{io};
  Texts done;
};

TEST_F(DeviceSide, OnlyTheSelectedValueIsExecutedAndOnlyOnce) {
  client.Exec("LPUSH", "out", "0,0");
  Start(kLongWindowMs);
  // The list "out" holds 0, so selecting 0 is refused with cotn, while selecting 1 is accepted.
  // The refused select of 2 leaves that selection in place: 2 cannot be executed, but "1,5" still
  // can. This uses the selection up, so "1,6" is refused.
  const std::pair<std::string, Texts> steps[] = {
      {"1,0", {"cmd/rin 1.000000,0,cotn"}},
      {"0,0,se", {"cmd/rin 0.000000,0,cot=7,se", "out 0.000000,0,cot=7,cotn,se"}},
      {"1,0,se", {"cmd/rin 1.000000,0,cot=7,se", "out 1.000000,0,cot=7,se"}},
      {"2,0,se", {"cmd/rin 2.000000,0,cot=7,se", "out 2.000000,0,cot=7,cotn,se"}},
      {"2,0", {"cmd/rin 2.000000,0,cotn"}},
      {"1,5", {"cmd/rin 1.000000,5"}},
      {"1,6", {"cmd/rin 1.000000,6,cotn"}},
  };
  for (const auto& [command, answers] : steps) EXPECT_EQ(Answers(command, answers.size()), answers) << command;
  EXPECT_THAT(done, ElementsAre("1.000000,5"));
}

// Both commands are published before the loop handles either. Of the three answers two belong to
// the select, so the last one is the execute's, and it carries no cotn.
TEST_F(DeviceSide, AnExecuteRightBehindItsSelectIsAcceptedAndEndsTheWindowSilently) {
  constexpr auto kWindow = std::chrono::seconds(1);
  Start(static_cast<int>(std::chrono::milliseconds(kWindow).count()));
  client.Publish("cmd/rout", "1,0,se");
  EXPECT_EQ(Answers("1,0", 3).back(), "cmd/rin 1.000000,0");
  // The answer may be seen before the handler has run.
  RunUntil([&] { return !done.empty(); });

  io.restart();
  // Runs half a second past the one second window, long enough for a leftover timer to publish its
  // termination.
  io.run_for(kWindow + std::chrono::milliseconds(500));
  EXPECT_THAT(seen, testing::IsEmpty()) << "an expiry after the execute";
}

TEST_F(DeviceSide, AnUnusedSelectionIsTerminatedNegatively) {
  Start(20);
  // The first two messages answer the select. The third comes by itself when the 20 ms are over,
  // with cot=10 and cotn.
  EXPECT_EQ(Answers("1,0,se", 3).back(), "out 1.000000,0,cot=10,cotn");
  EXPECT_THAT(Answers("1,0", 1), ElementsAre("cmd/rin 1.000000,0,cotn"));
  EXPECT_TRUE(done.empty());
}

TEST_F(DeviceSide, ADeactivationIsNeitherExecutedNorAnswered) {
  client.Exec("LPUSH", "out", "0,0");
  Start(kLongWindowMs);
  client.Publish("cmd/rout", "1,0,cot=8,se");
  client.Publish("cmd/rout", "1,0,cot=8");
  // Messages arrive in order, so an answer to either deactivation would have come before this one.
  // Had the first of them selected 1, this execute would have been accepted and would lack the
  // cotn.
  EXPECT_EQ(Answers("1,0", 1), Texts{"cmd/rin 1.000000,0,cotn"}) << "the deactivation selected";

  // Nor does one of the selected value, while the window is open.
  EXPECT_EQ(Answers("1,0,se", 2), (Texts{"cmd/rin 1.000000,0,cot=7,se", "out 1.000000,0,cot=7,se"}));
  client.Publish("cmd/rout", "1,0,cot=8");
  EXPECT_EQ(Answers("2,0", 1), Texts{"cmd/rin 2.000000,0,cotn"}) << "the deactivation executed";
  EXPECT_TRUE(done.empty());
}

TEST_F(DeviceSide, AnUnreadableFeedbackValueRefusesTheSelect) {
  client.Exec("LPUSH", "out", "junk");
  Start(kLongWindowMs);
  EXPECT_EQ(Answers("1,0,se", 2).back(), "out 1.000000,0,cot=7,cotn,se");
}

// The two commands that must pass come last: once they are in, the ones before them have been
// dealt with. Commands registered twice by the second Start would show up here as a doubled first
// entry.
TEST_F(DeviceSide, WithoutASelectTimeAllButNonCommandsReachTheHandler) {
  Start(0);
  ASSERT_TRUE(master.Start()) << "starting again must not double the commands";
  for (const char* text :
       {"junk", "1,0,cot=x", "1,0,cot=20", "1,0,cot=36", "1,0,cot=8", "1,0,cot=8,se", "2,0,se", "3,0,cot=37"}) {
    client.Publish("cmd/rout", text);
  }
  RunUntil([&] { return done.size() >= 2; });
  EXPECT_THAT(done, ElementsAre("2.000000,0,se", "3.000000,0,cot=37"));
  EXPECT_TRUE(seen.empty());
}

using ControlCentreSide = LoopTest;

TEST_F(ControlCentreSide, PublishesOnlyTheExecutesThatItAccepts) {
  // Declared before the slave, so that it outlives the callbacks that write to it.
  Texts answers;
  CommandSlaveInterface slave(io);
  for (const auto& [key, select_ms] : {std::pair{"sbo", kLongWindowMs}, {"direct", 0}, {"brief", 1}}) {
    slave.RegisterCommand(
        "topic", key,
        [&](const CommandResponse& answer) { answers.push_back(answer.Str() + " " + std::to_string(answer.status)); },
        select_ms);
  }
  ASSERT_TRUE(slave.Start());
  Watch("*");

  // Neither of these two may be answered. A stray answer would land in the first step below, which
  // accepts exactly one.
  slave.ProcessRequest("unknown", RedisRecord::Parse("1"));
  slave.ProcessRequest("direct", RedisRecord::Parse("1,0,cot=25"));
  // The number after each answer is its status, 1 for a refused command. A new select replaces the
  // one before: after selecting 2 and then 1, "2,0" is refused and "1,7" goes through, once.
  const char* steps[][3] = {
      {"sbo", "1,0", "1.000000,0,cotn 1"},
      {"sbo", "2,0,se", "2.000000,0,cot=7,se 0"},
      {"sbo", "1,0,se", "1.000000,0,cot=7,se 0"},
      {"sbo", "2,0", "2.000000,0,cotn 1"},
      {"sbo", "1,7", "1.000000,7 0"},
      {"sbo", "1,8", "1.000000,8,cotn 1"},
      {"brief", "1,0,se", "1.000000,0,cot=7,se 0"},
      {"brief", "1,0", "1.000000,0,cotn 1"},
      {"direct", "1,0,se", "1.000000,0,cotn,se 0"},
      {"direct", "1,9", "1.000000,9 0"},
  };
  for (const auto& [key, command, answer] : steps) {
    slave.ProcessRequest(key, RedisRecord::Parse(command));
    RunUntil([&] { return !answers.empty(); });
    EXPECT_THAT(std::exchange(answers, {}), ElementsAre(answer)) << key << " " << command;
    // Outlasts the 1 ms window of "brief", so its execute in the following step comes too late.
    // The window of "sbo" stays open.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_THAT(TakeSeen(2), ElementsAre("sbo 1.000000,7", "direct 1.000000,9"));
}

using Requester = LoopTest;

// The responder doubles each value, so an answer tells which call it belongs to. It runs on the
// requester's own loop, which therefore has to turn while the blocking call waits. That call was
// made last, so its answer comes after the other hundred.
TEST_F(Requester, AnswersGoToTheCallsInOrder) {
  CommandListener responder(io);
  responder.AddListener("x/rout", [&](const CommandRequest& request) {
    responder.Send(CommandResponse(request.topic, {request.value * 2}));
  });
  RedisCommand requester(io);
  int answered = 0;
  for (int i = 0; i < 100; ++i) {
    requester.CallAsync(RedisCommand::CreateRequest("x", {1.0 * i}), [&, i](const CommandResponse& answer) {
      EXPECT_EQ(answered++, i);
      EXPECT_EQ(answer.value, 2 * i);
    });
  }
  EXPECT_EQ(requester.Call(RedisCommand::CreateRequest("x", {500})).value, 1000);
  EXPECT_EQ(answered, 100);
}

TEST_F(Requester, AnExpiryThatComesWithItsAnswerFailsNoOtherCall) {
  RedisCommand requester(io);
  std::vector<int> statuses;
  const auto call = [&] {
    requester.CallAsync(RedisCommand::CreateRequest("x"),
                        [&](const auto& answer) { statuses.push_back(answer.status); });
  };
  call();
  client.Publish("x/rin", "junk");
  io.run_one();  // reads the answer and posts it
  // Longer than the 3 s that a call waits. The answer to the first call and its expiry are now
  // both due when the loop runs again.
  std::this_thread::sleep_for(std::chrono::milliseconds(3100));

  const auto second_call = std::chrono::steady_clock::now();
  call();
  RunUntil([&] { return statuses.size() == 2; });
  EXPECT_THAT(statuses, ElementsAre(CommandMessage::kUnparsable, CommandMessage::kTimedOut));
  // Had the late expiry of the first call been charged to the second, the second would have failed
  // at once.
  EXPECT_GE(std::chrono::steady_clock::now() - second_call, std::chrono::seconds(3));
}

}  // namespace
}  // namespace quorin
