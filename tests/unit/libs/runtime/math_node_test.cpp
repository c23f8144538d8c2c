/*
 * Feeds text records to a MathNode and compares the texts that reach its publish callback. The
 * fixture owns the io_context; Feed hands in the records, runs the context until no timer is left,
 * then takes what was published. Settings are fields of node, so within one test they carry over
 * from one Feed to the next, as does the last published value, and the order of the calls matters.
 */
#include "quorin/math_node.hpp"

#include <gmock/gmock.h>

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cmath>

#include "quorin/log/log.hpp"

namespace quorin {
namespace {

using testing::ElementsAre;

class MathNodeTest : public testing::Test {
 protected:
  MathNodeTest() {
    log::set_output_level(log::kNowhere);
    node.io_service = &io;
    node.publish_callback = [this](const std::string&, const RedisRecord& record, bool) {
      published.push_back(record.Str());
    };
  }

  // Feeds the records at once, lets every timer run out and returns what was published.
  std::vector<std::string> Feed(std::initializer_list<const char*> records) {
    // All records go in before io runs, so a wait begun by one is still pending when the next
    // arrives. The suppression and integral tests rely on that.
    for (const char* text : records) math.ProcessAndPublish(RedisRecord::Parse(text), node, false);
    // A context that ran out of work stays stopped, and without this the run() of a second Feed
    // would return at once.
    io.restart();
    io.run();
    return std::exchange(published, {});
  }

  boost::asio::io_context io;
  MathNode math;
  NodeConfiguration node;
  std::vector<std::string> published;
};

TEST_F(MathNodeTest, Formulas) {
  // Formula, input, output. 57.9 / 10 floors to 5 and 5 % 4 is 1; a shift by 33 shifts by 1. A
  // formula that cannot be read lets the input through, marked nt.
  const char* cases[][3] = {
      {"floor(value / 10) % 4", "57.9", "1.000000,0"},
      {"value >> 2", "-9", "-3.000000,0"},
      {"value << 33", "3", "6.000000,0"},
      {"value % 4", "-1", "3.000000,0"},
      {"value & 3 + 1", "7", "4.000000,0"},
      {"value | 1", "1e300", "nan,0,iv"},
      {"value / 0", "0", "nan,0,iv"},
      {"value +", "5", "5.000000,0,nt"},
  };
  for (const auto& [expression, input, output] : cases) {
    node.expression = expression;
    EXPECT_THAT(Feed({input}), ElementsAre(output)) << expression;
  }
}

// The operators are also there to be called without a formula, for the edges that a formula hardly reaches.
TEST(MathNodeOperators, CutToIntegersAndTakeTheDivisorsSign) {
  using Operation = double (*)(double, double);
  const struct {
    Operation operation;
    double a, b, result;
  } cases[] = {
      {MathNode::LogicalAndOperation, -1.5, 3, 3},  // -1: toward zero, not down
      {MathNode::LogicalOrOperation, 4.9, 1, 5},
      {MathNode::RightShiftOperation, -8, 33, -4},  // arithmetic, and the count modulo 32
      {MathNode::LeftShiftOperation, 1, 31, -2147483648.0},
      {MathNode::LeftShiftOperation, 3, 32, 3},
      {MathNode::LogicalModOperation, 7, -3, -2},
      {MathNode::LogicalModOperation, -7.5, 2, 0.5},
  };
  for (const auto& one : cases) EXPECT_EQ(one.operation(one.a, one.b), one.result) << one.a << " " << one.b;
  EXPECT_EQ(MathNode::Floor(-0.5), -1);
  EXPECT_TRUE(std::isnan(MathNode::LogicalModOperation(1, 0)));
  EXPECT_TRUE(std::isnan(MathNode::LogicalAndOperation(1, 1e19)));
}

TEST_F(MathNodeTest, LimitsCountOnlyInPairs) {
  node.high_limit = 100;
  EXPECT_THAT(Feed({"120"}), ElementsAre("120.000000,0"));
  node.low_limit = 0;
  EXPECT_THAT(Feed({"120", "-5"}), ElementsAre("100.000000,0,ov", "0.000000,0,iv"));
}

TEST_F(MathNodeTest, TheDeadbandLetsLargeStepsAndQualityChangesThrough) {
  node.absolute_threshold = 1;
  // 10.5 is only 0.5 from the published 10 and is dropped; 11 is exactly 1 away, which is enough.
  // The nan goes out for its new quality, with the last value 11 in its place.
  EXPECT_THAT(Feed({"10", "10.5", "11", "nan,0,nt"}), ElementsAre("10.000000,0", "11.000000,0", "11.000000,0,nt"));
  // The threshold now acts as a percentage: 201 is 0.5 % from 200 and is dropped, 202 is 1 % away.
  node.difference_type = 0;
  EXPECT_THAT(Feed({"200", "201", "202"}), ElementsAre("200.000000,0", "202.000000,0"));
}

TEST_F(MathNodeTest, ASmallDifferenceIsPublishedOnceItHasAddedUp) {
  node.integral_threshold = 5;
  EXPECT_THAT(Feed({"9", "10"}), ElementsAre("9.000000,0", "10.000000,0")) << "no period, so no threshold";
  node.integral_period = 2;
  // The last value published is 10. The 8 takes the place of the waiting 11, so a single record
  // comes out.
  EXPECT_THAT(Feed({"11", "8"}), ElementsAre("8.000000,0"));
  EXPECT_THAT(Feed({"9", "20,0,iv"}), ElementsAre("20.000000,0,iv")) << "the older record must not follow";
}

TEST_F(MathNodeTest, ASuppressedValueCountsOnlyWhenItStays) {
  node.suppression_time = 5;
  node.suppressed_values = {0};
  EXPECT_THAT(Feed({"0", "5", "nan"}), ElementsAre("5.000000,0", "nan,0"));
  // The later 0 replaces the waiting one, as its time 2 shows.
  EXPECT_THAT(Feed({"0,1", "0,2"}), ElementsAre("0.000000,2"));
}

// A wait that was cancelled publishes nothing; one that ran out goes on with the record it was given.
TEST_F(MathNodeTest, TheTimerCallbacksHeedACancelledWait) {
  const boost::system::error_code cancelled = boost::asio::error::operation_aborted;
  math.SuppressionCallback(cancelled, RedisRecord::Parse("0,1"), node, false);
  math.SuppressionCallback({}, RedisRecord::Parse("0,2"), node, false);
  EXPECT_THAT(std::exchange(published, {}), ElementsAre("0.000000,2"));

  node.integral_threshold = 5;
  node.integral_period = 10;
  // Starting 60 ms back spares the test a real wait for the sum to pass its threshold.
  const auto start = std::chrono::steady_clock::now() - std::chrono::milliseconds(60);
  math.TimerCallback(cancelled, start, 1, node, RedisRecord::Parse("1,3"), false);
  EXPECT_EQ(node.integral_sum, 0);
  math.TimerCallback({}, start, 1, node, RedisRecord::Parse("1,4"), false);
  EXPECT_THAT(published, ElementsAre("1.000000,4"));
}

}  // namespace
}  // namespace quorin
