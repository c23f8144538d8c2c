/*
 * Checks that a cancel, a restart or the destruction of a timer recalls its action even when that
 * is already due, and that an action may restart or destroy the timer that runs it.
 */
#include "quorin/timer.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <optional>

namespace quorin {
namespace {

using namespace std::chrono_literals;

TEST(Timer, AnExpiryThatIsQueuedAlreadyIsStillRecalled) {
  boost::asio::io_context io;
  Timer first(io), cancelled(io), restarted(io);
  std::optional<Timer> destroyed(std::in_place, io);
  std::string ran;
  // An expiry one second in the past comes before the others at 0s, so this action runs while
  // theirs are due but have not run.
  first.Start(-1s, [&] {
    cancelled.Cancel();
    restarted.Start(0s, [&] { ran += "anew"; });
    destroyed.reset();
  });
  for (Timer* timer : {&cancelled, &restarted, &*destroyed}) timer->Start(0s, [&] { ran += "stale "; });
  io.run();
  EXPECT_EQ(ran, "anew");
}

TEST(Timer, TheActionMayRestartOrDestroyItsTimer) {
  boost::asio::io_context io;
  std::optional<Timer> timer(std::in_place, io);
  timer->Start(0s, [&] {
    EXPECT_FALSE(timer->armed());
    timer->StartAt(Timer::Clock::now(), [&] { timer.reset(); });
    EXPECT_TRUE(timer->armed());
  });
  io.run();
  EXPECT_FALSE(timer);
}

}  // namespace
}  // namespace quorin
