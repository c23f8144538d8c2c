#include "quorin/dnp3/master.hpp"

#include "far_end.hpp"

namespace quorin::dnp3 {
namespace {

using enum TaskResult;
using testing::ElementsAre;
using testing::IsEmpty;

const std::string kIntegrity = "01 3C0206 3C0306 3C0406 3C0106";
const std::string kLatch = "0C0128 0100 0500 03 01 00000000 00000000";

class MasterTest : public testing::Test, public MasterHandler {
 protected:
  void Start() {
    master.emplace(line.channel, settings, *this);
    ASSERT_TRUE(line.channel.Add(*master));
    line.Open();
  }

  // The next request has sequence number 1.
  void StartIdle() {
    Start();
    ASSERT_EQ(line.Take(), Hex({"C0" + kIntegrity}));
    ASSERT_THAT(line.Say("C0 81 0000"), IsEmpty());
    results.clear();
  }

  void Operate(OperateType type) {
    master->Operate({.index = 5, .code = ControlCode::LATCH_ON, .count = 1}, type, [this](const CommandResult& result) {
      commands.push_back(ToString(result.summary) + " " + ToString(result.state) + " " + ToString(result.status));
    });
  }

  void OnOpen() override {}
  void OnClose() override {}
  void OnKeepAlive(bool answered) override { keep_alives.push_back(answered); }
  void OnTaskComplete(TaskResult result) override { results.push_back(result); }
  void OnReadings(const std::vector<Reading>& readings) override {
    for (const Reading& reading : readings) values.push_back(reading.measurement.value);
  }
  Timestamp WallClock() override { return 0x1000; }

  FarEnd line{false};
  MasterSettings settings{.link = {1, 10, {}}, .response_timeout = Duration(100), .disable_unsolicited = false};
  std::optional<Master> master;
  std::vector<TaskResult> results;
  std::vector<double> values;
  std::vector<bool> keep_alives;
  Texts commands;
};

TEST_F(MasterTest, StartsUpInOrderAndGoesOnAfterRefusals) {
  settings.disable_unsolicited = true;
  settings.unsolicited_classes = ClassBit(1) | ClassBit(3);
  settings.time_sync = TimeSyncMode::kLan;
  settings.scans = {{.period = Duration(-1), .group = 30}};
  Start();
  // This outstation never takes back its restart and need-time bits.
  EXPECT_EQ(line.Take(), Hex({"C0 15 3C0206 3C0306 3C0406"}));
  EXPECT_EQ(line.Say("C0 81 9001"), Hex({"C1 02 500100 0707 00"}));
  EXPECT_EQ(line.Say("C1 81 9001"), Hex({"C2" + kIntegrity}));
  EXPECT_EQ(line.Say("C2 81 9002"), Hex({"C3 18"}));
  EXPECT_EQ(line.Say("C3 81 9001"), Hex({"C4 14 3C0206 3C0406"}));
  EXPECT_EQ(line.Say("C4 81 9000"), Hex({"C5 01 1E0006"}));
  EXPECT_THAT(line.Say("C5 81 9000"), IsEmpty());
  EXPECT_THAT(line.Take(100'000), IsEmpty());
  EXPECT_THAT(results,
              ElementsAre(FAILURE_BAD_RESPONSE, FAILURE_BAD_RESPONSE, SUCCESS, FAILURE_BAD_RESPONSE, SUCCESS, SUCCESS));

  line.Open();
  EXPECT_EQ(line.Take(), Hex({"C0 15 3C0206 3C0306 3C0406"}));
}

TEST_F(MasterTest, BacksOffAfterTimeOutsAndHoldsBackTheScans) {
  settings.scans = {{Duration(5000), kEventClasses}};
  Start();
  line.Take();
  int sequence = 0;
  for (const int pause : {100, 200, 400, 800, 1000, 1000}) {
    EXPECT_THAT(line.Take(100 + pause - 1), IsEmpty());
    EXPECT_EQ(line.Take(1), Hex({"C" + std::to_string(++sequence) + kIntegrity}));
  }
  EXPECT_THAT(line.Say("C5 81 0000"), IsEmpty()) << "a late answer";
  EXPECT_EQ(line.Say("C6 81 0000"), Hex({"C7 01 3C0206 3C0306 3C0406"}));
  EXPECT_THAT(line.Say("E7 81 0000 630100 0000 00"), IsEmpty()) << "what is unreadable is not confirmed";
  EXPECT_THAT(line.Take(100), testing::SizeIs(1));
  line.Wait(50);
  line.Say("C8 81 0000");
  EXPECT_THAT(line.Take(4999), IsEmpty());
  EXPECT_THAT(line.Take(1), testing::SizeIs(1));
}

TEST_F(MasterTest, TakesFragmentsAndUnsolicitedResponsesOnceEach) {
  Start();
  line.Take(90);
  EXPECT_EQ(line.Say("A0 81 0000 1E0400 0000 0100"), Hex({"C0 00"}));
  line.Wait(90);
  EXPECT_THAT(line.Say("A0 81 0000 1E0400 0000 0100"), IsEmpty());
  EXPECT_EQ(line.Say("F7 82 0000 200217 01 00 01 0200"), Hex({"D7 00"}));
  EXPECT_EQ(line.Say("F7 82 0000 200217 01 00 01 0200"), Hex({"D7 00"}));
  EXPECT_THAT(line.Say("41 81 0000 1E0400 0101 0300"), IsEmpty());
  EXPECT_THAT(values, ElementsAre(1, 2, 3));
  EXPECT_THAT(results, ElementsAre(SUCCESS));
}

TEST_F(MasterTest, FollowsIndicationsWithoutLoopingOnThem) {
  StartIdle();
  EXPECT_EQ(line.Say("D0 82 0400"), Hex({"C1" + kIntegrity}));
  EXPECT_EQ(line.Say("E1 81 0400 020117 01 00 81"), Hex({"C1 00", "C2" + kIntegrity}));
  EXPECT_THAT(line.Say("C2 81 0400"), IsEmpty());
  EXPECT_EQ(line.Say("D1 82 0008"), Hex({"C3" + kIntegrity}));
  EXPECT_THAT(line.Say("C3 81 0008"), IsEmpty());
  EXPECT_EQ(line.Say("D2 82 8000"), Hex({"C4 02 500100 0707 00"}));
  EXPECT_EQ(line.Say("C4 81 0000"), Hex({"C5" + kIntegrity}));
}

// On a serial line nothing else shows a restart, and each one is announced with the same bytes.
TEST_F(MasterTest, StartsUpAgainAfterEachRestartOfTheOutstation) {
  StartIdle();
  EXPECT_EQ(line.Say("F0 82 8000"), Hex({"D0 00", "C1 02 500100 0707 00"}));
  EXPECT_EQ(line.Say("C1 81 0000"), Hex({"C2" + kIntegrity}));
  EXPECT_THAT(line.Say("C2 81 0000"), IsEmpty());
  EXPECT_EQ(line.Say("F0 82 8000"), Hex({"D0 00", "C3 02 500100 0707 00"}));
}

// When our confirmation is lost, the outstation sends the unsolicited response again as it was, with the same sequence
// number; a read in between may have brought newer events. The old value must not be stored over the newer one.
TEST_F(MasterTest, StoresARetriedUnsolicitedResponseOnlyOnceAlsoAfterAReadOfEvents) {
  StartIdle();
  const std::string retried = "F1 82 0200 020117 01 00 81";
  EXPECT_EQ(line.Say(retried), Hex({"D1 00", "C1" + kIntegrity}));
  EXPECT_EQ(line.Say("E1 81 0000 020117 01 00 01"), Hex({"C1 00"}));
  EXPECT_EQ(line.Say(retried), Hex({"D1 00", "C2" + kIntegrity}));
  EXPECT_THAT(values, ElementsAre(1, 0));
}

// A freshly started outstation announces its restart in the answer to the start-up poll, which has just read it all;
// a configured integrity scan comes a period later.
TEST_F(MasterTest, PollsEverythingOnceWhenTheLineOpens) {
  settings.scans = {{Duration(5000), kAllClasses}, {Duration(-1), kAllClasses}, {Duration(-1), kEventClasses}};
  Start();
  EXPECT_EQ(line.Take(), Hex({"C0" + kIntegrity}));
  EXPECT_EQ(line.Say("C0 81 8000"), Hex({"C1 02 500100 0707 00"}));
  EXPECT_EQ(line.Say("C1 81 0000"), Hex({"C2 01 3C0206 3C0306 3C0406"}));
  EXPECT_THAT(line.Say("C2 81 0000"), IsEmpty());
  EXPECT_THAT(line.Take(4990), IsEmpty());
  EXPECT_EQ(line.Take(10), Hex({"C3" + kIntegrity}));
  EXPECT_THAT(line.Say("C3 81 0000"), IsEmpty());
  EXPECT_THAT(results, ElementsAre(SUCCESS, SUCCESS, SUCCESS, SUCCESS));

  // A restart that comes later is followed by a poll of its own.
  EXPECT_EQ(line.Say("F0 82 8000"), Hex({"D0 00", "C4 02 500100 0707 00"}));
  EXPECT_EQ(line.Say("C4 81 0000"), Hex({"C5" + kIntegrity}));
}

// An outstation announces its restart, with what else it has, in an empty unsolicited response as soon as the line
// opens, while our start-up requests are on their way. The start-up poll reads all of that; what is left after it,
// its own answer tells.
TEST_F(MasterTest, PollsOnceWhateverTheOutstationSaysBeforeTheStartUpPollIsAnswered) {
  settings.time_sync = TimeSyncMode::kLan;
  const std::string clear = "02 500100 0707 00";
  const std::string event = "020117 01 00 81";
  struct Case {
    bool disable;
    std::vector<std::pair<std::string, Texts>> steps;  // what the outstation says, and what we answer
  };
  for (const Case& outstation : {
           Case{false, {{"F0 82 8000", Hex({"D0 00"})}, {"C0 81 8000", Hex({"C1" + clear})}, {"C1 81 0000", {}}}},
           Case{false,
                {{"F0 82 8200", Hex({"D0 00"})},
                 {"E0 81 8000" + event, Hex({"C0 00", "C1" + clear})},
                 {"C1 81 0000", {}}}},
           Case{false,
                {{"F0 82 9000", Hex({"D0 00"})},
                 {"C0 81 9000", Hex({"C1" + clear})},
                 {"C1 81 1000", Hex({"C2 18"})},
                 {"C2 81 1000", Hex({"C3 02 320307 01 001000000000"})},
                 {"C3 81 0000", {}}}},
           Case{false, {{"F0 82 8008", Hex({"D0 00"})}, {"C0 81 8000", Hex({"C1" + clear})}, {"C1 81 0000", {}}}},
           Case{true,
                {{"F0 82 8200", Hex({"D0 00"})},
                 {"C0 81 8200", Hex({"C1" + clear})},
                 {"C1 81 0200", Hex({"C2" + kIntegrity})},
                 {"E2 81 0000" + event, Hex({"C2 00"})}}},
       }) {
    SCOPED_TRACE(outstation.steps.front().first);
    settings.disable_unsolicited = outstation.disable;
    FarEnd far{false};
    Master station(far.channel, settings, *this);
    ASSERT_TRUE(far.channel.Add(station));
    far.Open();
    EXPECT_THAT(far.Take(), testing::SizeIs(1));
    for (const auto& [said, answered] : outstation.steps) EXPECT_EQ(far.Say(said), answered) << said;
    EXPECT_THAT(far.Take(10'000), IsEmpty());
  }
}

TEST_F(MasterTest, AllowsForTheLineDelayAndRepeatsTheTime) {
  settings.time_sync = TimeSyncMode::kNonLan;
  settings.time_sync_period = Duration(3000);
  Start();
  line.Take();
  EXPECT_EQ(line.Say("C0 81 0000"), Hex({"C1 17"}));
  line.Wait(50);
  EXPECT_EQ(line.Say("C1 81 1000 340207 01 1E00"), Hex({"C2 02 320107 01 0A1000000000"}));
  EXPECT_THAT(line.Say("C2 81 0000"), IsEmpty());
  EXPECT_EQ(line.Take(3000), Hex({"C3 17"}));
}

// Each refusal is a failure, so an outstation that lacks the time would be reported lost every third period.
TEST_F(MasterTest, StopsGivingTheTimeToAnOutstationThatLacksIt) {
  settings.time_sync = TimeSyncMode::kLan;
  settings.time_sync_period = Duration(3000);
  struct Case {
    std::string record_answer, write_answer;
    bool tried_again;
  };
  for (const Case& refusal : {Case{"C1 81 0001", "", false}, Case{"C1 81 0000", "C2 81 0001", false},
                              Case{"C1 81 0000", "C2 81 0002", true}, Case{"C1 81 0000", "C2 81 0004", true}}) {
    SCOPED_TRACE(refusal.record_answer + " " + refusal.write_answer);
    FarEnd far{false};
    Master station(far.channel, settings, *this);
    ASSERT_TRUE(far.channel.Add(station));
    results.clear();
    far.Open();
    far.Take();
    EXPECT_EQ(far.Say("C0 81 0000"), Hex({"C1 18"}));
    if (refusal.write_answer.empty()) {
      EXPECT_THAT(far.Say(refusal.record_answer), IsEmpty());
    } else {
      EXPECT_EQ(far.Say(refusal.record_answer), Hex({"C2 02 320307 01 001000000000"}));
      EXPECT_THAT(far.Say(refusal.write_answer), IsEmpty());
    }
    EXPECT_THAT(results, ElementsAre(SUCCESS, FAILURE_BAD_RESPONSE));
    if (refusal.tried_again) {
      EXPECT_EQ(far.Take(3000), Hex({"C3 18"}));
      continue;
    }
    EXPECT_EQ(far.Say("F0 82 1000"), Hex({"D0 00"})) << "need-time changes nothing";
    EXPECT_THAT(far.Take(3000), IsEmpty());

    EXPECT_THAT(far.Take(10'000), IsEmpty());
    far.channel.Closed();
    far.Open();
    EXPECT_EQ(far.Take(), Hex({"C0" + kIntegrity}));
    EXPECT_EQ(far.Say("C0 81 0000"), Hex({"C1 18"})) << "another outstation may answer now";
  }
}

TEST_F(MasterTest, OperatesOnlyAfterAFaithfulEchoAndNeverTwice) {
  StartIdle();
  for (int i = 0; i < 4; ++i) Operate(OperateType::kSelectBeforeOperate);
  EXPECT_EQ(line.Take(), Hex({"C1 03" + kLatch + "00"}));
  EXPECT_EQ(line.Say("C1 81 0000" + kLatch + "07"), Hex({"C2 03" + kLatch + "00"}));
  EXPECT_EQ(line.Say("C2 81 0000 0C0128 0100 0600 03 01 00000000 00000000 00"), Hex({"C3 03" + kLatch + "00"}));
  line.Wait(10);
  EXPECT_EQ(line.Say("C3 81 0000" + kLatch + "00"), Hex({"C4 04" + kLatch + "00"}));
  EXPECT_THAT(line.Take(10'000), IsEmpty());

  Operate(OperateType::kDirect);
  Operate(OperateType::kDirectNoAck);
  EXPECT_EQ(line.Take(), Hex({"C5 05" + kLatch + "00"}));
  EXPECT_EQ(line.Say("C5 81 0001"), Hex({"C6 06" + kLatch + "00"}));
  Operate(OperateType::kDirect);
  line.channel.Closed();
  Operate(OperateType::kDirectNoAck);
  line.Open();
  EXPECT_EQ(line.Take(), Hex({"C0" + kIntegrity}));

  EXPECT_THAT(commands,
              ElementsAre("SUCCESS SELECT_FAIL LOCAL", "FAILURE_BAD_RESPONSE SELECT_MISMATCH UNDEFINED",
                          "FAILURE_START_TIMEOUT INIT UNDEFINED", "FAILURE_RESPONSE_TIMEOUT SELECT_SUCCESS SUCCESS",
                          "FAILURE_BAD_RESPONSE OPERATE_FAIL UNDEFINED", "SUCCESS SUCCESS SUCCESS",
                          "FAILURE_NO_COMMS INIT UNDEFINED", "FAILURE_NO_COMMS INIT UNDEFINED"));
  EXPECT_EQ(results.size(), commands.size() - 1) << "a command without an answer proves nothing";
}

TEST_F(MasterTest, MastersTakeTurnsAndACommandGoesFirst) {
  MasterSettings other = settings;
  other.link.remote_address = 11;
  other.scans = {{Duration(1), kClass0}};
  Master neighbour(line.channel, other, *this), twin(line.channel, other, *this);
  ASSERT_TRUE(line.channel.Add(neighbour));
  EXPECT_FALSE(line.channel.Add(twin));
  Start();
  EXPECT_THAT(line.Take(50), testing::SizeIs(1));
  Operate(OperateType::kDirect);
  EXPECT_THAT(line.Say("C0 81 0000", 10), IsEmpty());
  EXPECT_EQ(line.Say("C0 81 0000", 11), Hex({"C0 05" + kLatch + "00"}));
  EXPECT_EQ(line.Say("C0 81 0000" + kLatch + "00"), Hex({"C1" + kIntegrity}));
  EXPECT_EQ(line.Say("C1 81 0000"), Hex({"C1 01 3C0106"}));
  EXPECT_EQ(line.last_destination, 11);
}

TEST_F(MasterTest, ProbesOnlyASilentLink) {
  settings.link.keep_alive = Duration(5000);
  StartIdle();
  line.Wait(4000);
  line.Say("D0 82 0000");
  EXPECT_THAT(line.Take(4999), IsEmpty());
  EXPECT_EQ(line.Take(1), Hex({"49"}));
  line.Frame({LinkFunction::LINK_STATUS});
  EXPECT_EQ(line.Take(6999), Hex({"49"}));
  EXPECT_THAT(keep_alives, ElementsAre(true));
  line.Wait(1);
  EXPECT_THAT(keep_alives, ElementsAre(true, false));
}

// Values are read in full again only when something may have made them stale since the last integrity poll.
TEST_F(MasterTest, DemandsAnIntegrityPollOnlyForStaleValues) {
  settings.link.keep_alive = Duration(1000);
  StartIdle();
  master->DemandIntegrityPoll();
  EXPECT_THAT(line.Take(), IsEmpty());

  Operate(OperateType::kDirect);
  EXPECT_EQ(line.Take(100), Hex({"C1 05" + kLatch + "00"}));
  master->DemandIntegrityPoll();
  EXPECT_EQ(line.Take(), Hex({"C2" + kIntegrity}));
  master->DemandIntegrityPoll();
  EXPECT_THAT(line.Say("C2 81 0000"), IsEmpty());
  master->DemandIntegrityPoll();
  EXPECT_THAT(line.Take(), IsEmpty());

  line.Wait(3000);
  ASSERT_THAT(keep_alives, ElementsAre(false));
  line.Take();
  master->DemandIntegrityPoll();
  EXPECT_EQ(line.Take(), Hex({"C3" + kIntegrity}));
}

}  // namespace
}  // namespace quorin::dnp3
