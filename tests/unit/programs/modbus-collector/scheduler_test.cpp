#include "scheduler.hpp"

#include <gmock/gmock.h>

#include <map>
#include <optional>

#include "master_job.hpp"
#include "quorin/log/log.hpp"

namespace ModbusCollector {
namespace {

using namespace Modbus;
using namespace std::chrono_literals;
using enum JobCompletion;

// A link with one station, on a clock that jumps to the next timer.
class SchedulerTest : public testing::Test, public ExecutorIf, public MasterApplicationIf, public MasterJobHandlerIf {
 protected:
  struct Timer : TimerIf {
    quorin::Lifetime lifetime;
  };

  SchedulerTest() { quorin::log::set_output_level(quorin::log::kNowhere); }

  TimePoint GetTime() const override { return now_; }
  void Post(Action action) override { actions_.emplace(now_, std::move(action)); }
  std::unique_ptr<TimerIf> Start(TimePoint expiry, Action action) override {
    auto timer = std::make_unique<Timer>();
    actions_.emplace(expiry, timer->lifetime.Guard(std::move(action)));
    return timer;
  }

  const std::string& Name() const override { return name_; }
  bool IsOnline() const override { return true; }
  void ReEvaluateJobs() override { scheduler_.Evaluate(); }
  std::uint64_t HighPriorityRequest() override { return scheduler_.PriorityRequest(); }
  bool WriteJob(MasterJobIf& job) override {
    scheduler_.Add(job, *this);
    return true;
  }
  bool RunJob(MasterJobIf& job) override {
    running_ = &job;
    return true;
  }

  // Ends the next run in the given way, the answer an exception if one is given, and returns "<ms> <request>".
  std::string Next(JobCompletion completion = SUCCESS, std::optional<std::uint8_t> exception = {}) {
    while (!running_ && !actions_.empty()) {
      const auto next = actions_.extract(actions_.begin());
      now_ = next.key();
      next.mapped()();
    }
    if (!running_) return "idle";
    const ModbusFrame request = running_->BuildRequest(0, 1);
    if (completion == SUCCESS || exception) {
      ModbusFrame answer = request;
      answer.exception = exception;
      running_->OnResponse(answer);
    }
    std::exchange(running_, nullptr)->CompleteJob(completion, now_);
    scheduler_.CompleteCurrentFor(*this);
    return std::to_string(now_.time_since_epoch() / 1ms) + " " + request.RequestText();
  }

  static ModbusFrame Register(std::uint16_t value) {
    ModbusFrame frame;
    frame.quantity = 1;
    frame.registers = {value};
    return frame;
  }

  TimePoint now_;
  std::multimap<TimePoint, Action> actions_;
  std::string name_;
  MasterJobIf* running_ = nullptr;
  MasterSchedulerBackend scheduler_{*this};
  MasterPollJob poll_{*this, *this, {"poll", {3, 0, 1}, 1s}, WriteFunctionType::SINGLE};
  MasterWriteJob write_{*this, *this, {"write", {6, 0, 1}, 1s}};
  std::vector<bool> results_;
  WriteCallback note_result_ = [this](bool ok) { results_.push_back(ok); };
};

TEST_F(SchedulerTest, FailuresBackOffUntilOneSuccess) {
  scheduler_.Add(poll_, *this);
  std::vector<int> times;
  for (const JobCompletion completion :
       {FAILURE_RESPONSE_TIMEOUT, FAILURE_BAD_RESPONSE, FAILURE_RESPONSE_TIMEOUT, FAILURE_RESPONSE_TIMEOUT,
        FAILURE_RESPONSE_TIMEOUT, SUCCESS, FAILURE_BAD_RESPONSE, SUCCESS}) {
    times.push_back(std::stoi(Next(completion)));
  }
  EXPECT_THAT(times, testing::ElementsAre(0, 2000, 6000, 14000, 24000, 34000, 35000, 37000));
}

TEST_F(SchedulerTest, APulseLeavesTheLinkFreeAndReportsAtItsEnd) {
  scheduler_.Add(poll_, *this);
  write_.PulseJob(Register(5), Register(1), note_result_, 500ms);
  EXPECT_EQ(Next(), "0 Set register: 0=5");
  EXPECT_EQ(Next(), "0 Read holding registers: [0:0]");
  EXPECT_TRUE(results_.empty());
  EXPECT_EQ(Next(), "500 Set register: 0=1");
  EXPECT_EQ(results_, std::vector{true});
}

TEST_F(SchedulerTest, AWriteWithoutAValidAnswerFailsAndIsNotRepeated) {
  write_.WriteJob(Register(1), note_result_);
  write_.WriteJob(Register(2), note_result_);
  write_.WriteJob(Register(3), note_result_);
  EXPECT_EQ(Next(FAILURE_RESPONSE_TIMEOUT), "0 Set register: 0=1");
  EXPECT_EQ(Next(FAILURE_BAD_RESPONSE), "0 Set register: 0=2");
  EXPECT_EQ(Next(FAILURE_NO_COMMS), "0 Set register: 0=3");
  EXPECT_EQ(Next(), "idle");
  EXPECT_EQ(results_, (std::vector{false, false, false}));
}

// The slave may have taken an on write that it did not answer validly: the output may be on, so the off write follows
// all the same. The command fails at once, and only once. An on write that the slave refused switched nothing on.
TEST_F(SchedulerTest, APulseWhoseOnWriteGetsNoValidAnswerIsStillSwitchedOff) {
  for (const JobCompletion completion : {FAILURE_RESPONSE_TIMEOUT, FAILURE_BAD_RESPONSE, FAILURE_NO_COMMS}) {
    SCOPED_TRACE(static_cast<int>(completion));
    results_.clear();
    const auto began = now_.time_since_epoch() / 1ms;
    write_.PulseJob(Register(3), Register(0), note_result_, 500ms);
    EXPECT_EQ(Next(completion), std::to_string(began) + " Set register: 0=3");
    EXPECT_EQ(results_, std::vector{false});
    EXPECT_EQ(Next(), std::to_string(began + 500) + " Set register: 0=0");
    EXPECT_EQ(Next(), "idle");
    EXPECT_EQ(results_, std::vector{false});
  }
}

TEST_F(SchedulerTest, APulseWhoseOnWriteIsRefusedWritesNothingMore) {
  write_.PulseJob(Register(3), Register(0), note_result_, 500ms);
  EXPECT_EQ(Next(FAILURE_BAD_RESPONSE, 2), "0 Set register: 0=3");
  EXPECT_EQ(results_, std::vector{false});
  EXPECT_EQ(Next(), "idle");
  EXPECT_FALSE(write_.HasWrites());
}

TEST_F(SchedulerTest, WritesDroppedAtLinkLossFailButNotAtAStop) {
  write_.WriteJob(Register(1), note_result_);
  write_.WriteJob(Register(2), note_result_);
  write_.DropWrites(/*for_good=*/false);
  EXPECT_EQ(results_, (std::vector{false, false}));
  EXPECT_FALSE(write_.HasWrites());

  write_.WriteJob(Register(3), note_result_);
  write_.WriteJob(Register(4), note_result_);
  EXPECT_EQ(Next(STOPPED), "0 Set register: 0=3");
  write_.DropWrites(/*for_good=*/true);
  EXPECT_EQ(results_, (std::vector{false, false}));
  EXPECT_FALSE(write_.HasWrites());
}

// Until the slave has answered the off write, the output may be on: it waits however often the link fails.
TEST_F(SchedulerTest, AnOffWriteWaitsForTheLinkHoweverOftenItIsLost) {
  write_.PulseJob(Register(1), Register(0), note_result_, 500ms);
  write_.WriteJob(Register(7), note_result_);
  Next();
  EXPECT_EQ(Next(FAILURE_NO_COMMS), "0 Set register: 0=7");
  for (int loss = 0; loss < 5; ++loss) {
    EXPECT_EQ(Next(FAILURE_NO_COMMS), "500 Set register: 0=0");
    write_.DropWrites(/*for_good=*/false);
    ASSERT_TRUE(write_.HasWrites()) << "after link loss " << loss;
    scheduler_.Add(write_, *this);
  }
  EXPECT_EQ(results_, std::vector{false});  // that of the write that the link lost
  EXPECT_EQ(Next(), "500 Set register: 0=0");
  EXPECT_EQ(results_, (std::vector{false, true}));
  EXPECT_EQ(Next(), "idle");
}

// A slave that does not answer the off write while the link stays up gets it again, paced as a failed poll, so that
// the other jobs keep the line meanwhile. A link lost in that time sends it as soon as the link is back.
TEST_F(SchedulerTest, AnOffWriteThatTheSlaveLeavesUnansweredIsSentAgain) {
  scheduler_.Add(poll_, *this);
  write_.PulseJob(Register(1), Register(0), note_result_, 500ms);
  std::vector<std::string> runs;
  for (const JobCompletion completion : {SUCCESS, SUCCESS, FAILURE_RESPONSE_TIMEOUT, SUCCESS, SUCCESS,
                                         FAILURE_BAD_RESPONSE, SUCCESS, SUCCESS, SUCCESS, SUCCESS, SUCCESS}) {
    runs.push_back(Next(completion));
  }
  EXPECT_THAT(runs,
              testing::ElementsAre("0 Set register: 0=1", "0 Read holding registers: [0:0]", "500 Set register: 0=0",
                                   "1000 Read holding registers: [0:0]", "2000 Read holding registers: [0:0]",
                                   "2500 Set register: 0=0", "3000 Read holding registers: [0:0]",
                                   "4000 Read holding registers: [0:0]", "5000 Read holding registers: [0:0]",
                                   "6000 Read holding registers: [0:0]", "6500 Set register: 0=0"));
  EXPECT_EQ(results_, std::vector{true});
  EXPECT_EQ(Next(), "7000 Read holding registers: [0:0]");

  write_.PulseJob(Register(1), Register(0), note_result_, 500ms);
  Next();
  EXPECT_EQ(Next(FAILURE_RESPONSE_TIMEOUT), "7500 Set register: 0=0");
  write_.DropWrites(/*for_good=*/false);
  scheduler_.Add(write_, *this);
  EXPECT_EQ(Next(), "7500 Set register: 0=0");
  EXPECT_EQ(results_, std::vector({true, true}));
}

// A job that writes outputs only may be polled once an hour: its off write must not wait ten of those.
TEST_F(SchedulerTest, AnUnansweredOffWriteOfASeldomPolledJobIsSentAgainWithinTenSeconds) {
  MasterWriteJob outputs{*this, *this, {"outputs", {6, 0, 1}, 1h}};
  outputs.PulseJob(Register(1), Register(0), note_result_, 500ms);
  EXPECT_EQ(Next(), "0 Set register: 0=1");
  EXPECT_EQ(Next(FAILURE_RESPONSE_TIMEOUT), "500 Set register: 0=0");
  EXPECT_EQ(Next(FAILURE_RESPONSE_TIMEOUT), "10500 Set register: 0=0");
  EXPECT_EQ(Next(), "20500 Set register: 0=0");
  EXPECT_EQ(results_, std::vector{true});
  EXPECT_EQ(Next(), "idle");
}

TEST_F(SchedulerTest, OnlyAStopDropsAWaitingOffWrite) {
  write_.PulseJob(Register(1), Register(0), note_result_, 500ms);
  Next();
  Next(FAILURE_NO_COMMS);
  write_.DropWrites(/*for_good=*/true);
  EXPECT_FALSE(write_.HasWrites());
}

}  // namespace
}  // namespace ModbusCollector
