/*
 * Checks the select and execute handling of commands on the device side, the control centre side
 * and the requester's side. The objects share the io_context of the fixture, which runs only
 * inside RunFor or poll, so a test decides when timers and posted handlers take effect.
 */
#include <gmock/gmock.h>

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>

#include "quorin/command_master_interface.hpp"
#include "quorin/command_slave_interface.hpp"
#include "quorin/log/log.hpp"
#include "quorin/redis_command.hpp"
#include "quorin/select_logic.hpp"

// Only the paths that reach no Redis server; the exchange through Redis is tried in the sandbox.
namespace quorin {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

// Stands for a device whose state the test sets directly; an empty feedback means that the state
// is unknown.
class Breaker : public SelectLogic<double> {
 public:
  using SelectLogic::SelectLogic;
  std::optional<double> GetFeedbackValue() override { return feedback; }
  std::optional<double> feedback = 0.0;
};

class CommandInterfaceTest : public testing::Test {
 protected:
  CommandInterfaceTest() { log::set_output_level(log::kNowhere); }

  void RunFor(std::chrono::milliseconds time) {
    // A context that has run out of work stays stopped, and without the restart a second run_for
    // would return at once.
    io.restart();
    io.run_for(time);
  }

  boost::asio::io_context io;
};

TEST_F(CommandInterfaceTest, ASelectWindowOpensOnceAndEnds) {
  Breaker breaker(io);
  int expired = 0;
  const auto expiry = [&expired] { ++expired; };
  EXPECT_EQ(breaker.Select(0.0, 50, expiry), SelectResult::kInvalidValue) << "the value it has already";
  breaker.feedback.reset();
  EXPECT_EQ(breaker.Select(1.0, 50, expiry), SelectResult::kInvalidValue) << "a value that cannot be told";
  breaker.feedback = 0.0;
  EXPECT_EQ(breaker.Select(1.0, 50, expiry), SelectResult::kSelected);
  // While a window is open even another value is turned away, and the first one stays selected.
  EXPECT_EQ(breaker.Select(2.0, 50, expiry), SelectResult::kAlreadySelected);
  EXPECT_TRUE(breaker.IsSelected());
  EXPECT_EQ(breaker.selected_value(), 1.0);
  // Runs well past the 50 ms window, so its timer fires within this call.
  RunFor(200ms);
  EXPECT_FALSE(breaker.IsSelected());
  EXPECT_EQ(expired, 1);

  EXPECT_EQ(breaker.Select(1.0, 1000, expiry), SelectResult::kSelected);
  breaker.Deselect();
  // Gives any handler left over from the closed window its chance to run; one that counted would
  // make expired 2.
  RunFor(20ms);
  EXPECT_FALSE(breaker.IsSelected());
  EXPECT_EQ(expired, 1) << "a closed window does not expire";
}

TEST_F(CommandInterfaceTest, TheDeviceSideTakesRequestsWithoutSelectStraightToTheHandler) {
  CommandMasterInterface interface(io);
  std::vector<std::string> handled;
  redis::LocalClient client(io);
  RecordCache cache(client);
  auto config = std::make_shared<CommandConfig>(io, cache);
  config->channel = "dev/breaker/rout";
  config->handler = [&handled](const RedisRecord& record) { handled.push_back(record.Str()); };

  // Of the three requests only this one may reach the handler: the second carries cot=20 and the
  // third is marked unparsable.
  interface.ListenerCallback(config, CommandRequest("dev/breaker/rout", RedisRecord::Parse("1,5,se")));
  interface.ListenerCallback(config, CommandRequest("dev/breaker/rout", RedisRecord::Parse("1,6,cot=20")));
  CommandRequest unreadable("dev/breaker/rout");
  unreadable.status = CommandMessage::kUnparsable;
  interface.ListenerCallback(config, unreadable);
  EXPECT_THAT(handled, IsEmpty()) << "the handler is posted";
  RunFor(20ms);
  EXPECT_THAT(handled, ElementsAre("1.000000,5,se"));
}

TEST_F(CommandInterfaceTest, TheControlCentreSideRefusesAnExecuteWithoutItsSelect) {
  CommandSlaveInterface interface(io);
  std::vector<CommandResponse> answers;
  auto config =
      std::make_shared<CommandSlaveInterface::CommandConfiguration>(CommandSlaveInterface::CommandConfiguration{
          "dev/breaker", "dev/breaker/rout", [&answers](const CommandResponse& answer) { answers.push_back(answer); },
          50});

  // No window is open yet, so this request is refused for want of a select. It has to come before
  // Select below.
  interface.EmulateCommand(config, CommandRequest("dev/breaker/rout", RedisRecord::Parse("1,5")));
  EXPECT_EQ(CommandSlaveInterface::Select(config), 0);
  EXPECT_GT(config->window_end, std::chrono::steady_clock::now());
  // The window now stands open for the value 1, so the request for 2 is refused because of its
  // value.
  config->selected_value = 1;
  interface.EmulateCommand(config, CommandRequest("dev/breaker/rout", RedisRecord::Parse("2,6")));
  RunFor(20ms);
  ASSERT_EQ(answers.size(), 2U);
  for (const CommandResponse& answer : answers) {
    // A refusal goes to the first topic of the configuration, not to the channel the request came
    // on.
    EXPECT_TRUE(answer.Exists("cotn") && answer.status == CommandMessage::kRefused && answer.topic == "dev/breaker");
  }
}

TEST_F(CommandInterfaceTest, TheRequesterDropsWhatNoCallWaitsFor) {
  RedisCommand requester(io);
  const CommandRequest request = RedisCommand::CreateRequest("dev/breaker");
  requester.ProcessResponse("dev/breaker/rin", "1,5");
  // An empty error code means that the timer ran out, operation_aborted that it was cancelled. The
  // request was only built and not sent, so no call waits in either case.
  requester.TimeoutResponse({}, request);
  requester.TimeoutResponse(boost::asio::error::operation_aborted, request);
  // poll returns the number of handlers it ran, so 0 shows that nothing was posted.
  EXPECT_EQ(io.poll(), 0U);
}

}  // namespace
}  // namespace quorin
