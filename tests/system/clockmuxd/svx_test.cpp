/*
 * Checks against a running Redis server that a status update reaches the subscriber of a channel,
 * and that only a persistent one is kept under the key of the same name. There is no event loop:
 * the test calls the read and write handlers itself and judges by what the library prints.
 */
#include "quorin/svx/svx.hpp"

#include <gtest/gtest.h>
#include <hiredis/async.h>
#include <poll.h>

namespace {

constexpr const char* kKey = "service/clockmuxd/time_sync/status";

// Runs the subscriber until it has printed the text.
void ExpectPrinted(redisAsyncContext* subscriber, const std::string& text) {
  std::string printed;
  // One answer may take several reads, so output is gathered until it is long enough; 30 seconds
  // without data end the wait, and the comparison fails.
  for (pollfd wanted{subscriber->c.fd, POLLIN, 0}; printed.size() < text.size() && poll(&wanted, 1, 30'000) > 0;) {
    testing::internal::CaptureStdout();
    redisAsyncHandleRead(subscriber);
    printed += testing::internal::GetCapturedStdout();
  }
  EXPECT_EQ(printed, text);
}

TEST(Svx, EveryStatusIsAnnouncedButOnlyAPersistentOneIsStored) {
  redisAsyncContext* subscriber = Redis_connect();
  ASSERT_NE(subscriber, nullptr);
  Redis_subscribe(subscriber, kKey);
  redisAsyncHandleWrite(subscriber);
  ExpectPrinted(subscriber, std::string("0) subscribe\n1) ") + kKey + "\n2) (null)\n");

  for (const auto& [status, persist] : {std::pair{"two words", true}, {"0", false}}) {
    Service_status_update(7, status, persist);
    ExpectPrinted(subscriber, std::string("0) message\n1) ") + kKey + "\n2) " + status + "\n");
  }
  Redis_disconnect(subscriber);

  redisContext* reader = Redis_connect_blocking();
  auto* stored = static_cast<redisReply*>(redisCommand(reader, "GET %s", kKey));
  // The later "0" was announced but did not replace this.
  EXPECT_STREQ(stored->str, "two words");
  freeReplyObject(stored);
  Redis_disconnect_blocking(reader);
}

}  // namespace
