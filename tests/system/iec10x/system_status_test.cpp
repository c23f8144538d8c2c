/*
 * Checks against a local Redis server that SystemStatus reports the stored status when it is
 * bound, and then each status published on the channel of the same name. The reports gather in
 * seen; announcements arrive only while a test runs io.
 */
#include "quorin/iec10x/system_status.hpp"

#include <gmock/gmock.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>

namespace {

constexpr const char* kKey = "service/clockmuxd/time_sync/status";

struct SystemStatusTest : testing::Test {
  void Bind(SystemStatus& status, int service = 0) {
    status.ServiceBind(service, [this](bool synchronised) { seen.push_back(synchronised); });
  }

  // Declared before redis, which is built from it and has to be destroyed first.
  boost::asio::io_context io;
  quorin::redis::LocalClient redis{io};
  std::vector<bool> seen;
};

TEST_F(SystemStatusTest, AnAbsentKeyIsNotSynchronised) {
  SystemStatus status(io, "test", redis);
  // The refused service reports nothing: the single false comes from the second call.
  EXPECT_THROW(Bind(status, 1), std::runtime_error);
  Bind(status);
  EXPECT_THAT(seen, testing::ElementsAre(false));
}

TEST_F(SystemStatusTest, ReportsTheStoredStatusAndThenEachAnnouncement) {
  redis.Exec("SET", kKey, "1");
  SystemStatus status(io, "test", redis);
  Bind(status);
  while (redis.Publish(kKey, "0") == 0) io.poll();
  for (const char* text : {"A", "-1", "\xC3"}) redis.Publish(kKey, text);
  while (seen.size() < 5 && io.run_one_for(std::chrono::seconds(30))) continue;
  // In order: the stored "1", then "0", "A", "-1" and the byte C3.
  EXPECT_THAT(seen, testing::ElementsAre(true, false, true, false, false));
}

TEST_F(SystemStatusTest, NeedsAServer) {
  // Without the socket's file no new client can connect, so a test that needs the server cannot
  // follow on the same system.
  ASSERT_EQ(unlink(quorin::redis::kLocalSocket), 0);
  EXPECT_THAT([&] { SystemStatus(io, "test", redis); },
              testing::ThrowsMessage<std::runtime_error>(testing::StrEq(
                  "Could not start SVX subscriber (/var/run/redis/redis.sock: connect: No such file or directory)")));
}

}  // namespace
