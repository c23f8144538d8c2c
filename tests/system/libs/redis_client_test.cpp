#include <boost/asio/post.hpp>

#include "loop_test.hpp"
#include "quorin/record_cache.hpp"

namespace quorin {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::ThrowsMessage;

using RedisClient = LoopTest;

TEST_F(RedisClient, ABurstIsHandledInOrderAndEveryCallGetsItsOwnReply) {
  constexpr int kMessages = 30000;
  RecordCache cache(client);
  int handled = 0;
  watcher.Subscribe("burst", [&](const std::string&, const std::string& text) {
    ASSERT_EQ(text, std::to_string(handled++));
    cache.Set("copy", text, 1, true);
    ASSERT_EQ(client.Exec("INCR", "count").integer, handled);
  });

  std::vector<redis::Command> burst;
  for (int i = 0; i < kMessages; ++i) burst.emplace_back("PUBLISH").AddArgs("burst", i);
  client.Pipeline(burst);
  RunUntil([&] { return handled == kMessages || HasFailure(); });
}

TEST_F(RedisClient, ABlockingCallIgnoresTheLoop) {
  boost::asio::post(io, [] { FAIL() << "ran inside a blocking call"; });
  EXPECT_EQ(client.Exec("ECHO", "running").text, "running");
  io.stop();
  EXPECT_EQ(client.Exec("ECHO", "stopped").text, "stopped");
}

TEST_F(RedisClient, ARefusalReachesOnlyItsOwnCall) {
  client.Exec("SET", "text", "x");
  EXPECT_THAT([&] { client.list.Get("text", 0); }, ThrowsMessage<redis::ReplyError>(HasSubstr("WRONGTYPE")));
  EXPECT_THAT([&] { client.list.Get("none", 0); }, ThrowsMessage<std::runtime_error>("LINDEX index is out of range."));
  EXPECT_THROW(RecordCache(client).Set("text", "1,0", 1, true), redis::ReplyError);
  EXPECT_THAT(client.key.Find("t*"), ElementsAre("text"));

  for (const char* word : {"a", "b", "c"}) client.Queue(redis::Command("ECHO").AddArgs(word));
  EXPECT_EQ(client.GetLastResponse().text, "c");
  EXPECT_EQ(client.GetResponse().text, "a");
}

TEST_F(RedisClient, NamesItselfWhenRedisLetsIt) {
  EXPECT_EQ(redis::Client(io, "over-tcp").Exec("CLIENT", "GETNAME").text, "over-tcp");
  EXPECT_TRUE(redis::Client(io, "with blank").Exec("CLIENT", "GETNAME").IsNil());
}

TEST_F(RedisClient, SubscriptionsOutliveALostConnectionButNotStop) {
  Watch("a/*");
  watcher.Subscribe("b", [&](const auto&, const auto& text) { seen.push_back("first " + text); });
  watcher.Subscribe("b", [&](const auto&, const auto& text) { seen.push_back("second " + text); });

  client.Exec("CLIENT", "KILL", "TYPE", "pubsub");
  EXPECT_THROW(io.run(), redis::ConnectionError);
  RunUntil([&] { return watcher.connected(); });
  client.Publish("b", 1);
  client.Publish("a/x", 2);
  EXPECT_THAT(TakeSeen(3), ElementsAre("first 1", "second 1", "a/x 2"));

  watcher.Unsubscribe("b");
  EXPECT_EQ(client.Publish("b", 3), 0);
  client.Exec("CLIENT", "KILL", "TYPE", "pubsub");
  EXPECT_THROW(io.run(), redis::ConnectionError);
  watcher.Stop();
  client.Stop();
  io.run();  // would not return if the retries went on
  EXPECT_TRUE(watcher.Patterns().empty());
}

TEST_F(RedisClient, ACommandThatFailedIsNeverSentLater) {
  client.host = "/run/nothing";
  EXPECT_THAT([&] { client.Exec("INCR", "count"); }, ThrowsMessage<std::runtime_error>("Failed to open redis socket"));
  client.host = redis::kLocalSocket;
  EXPECT_EQ(client.Exec("INCR", "count").integer, 1);

  watcher.Exec("CLIENT", "KILL", "TYPE", "normal");
  EXPECT_THROW(client.Exec("INCR", "count"), redis::ConnectionError);
  EXPECT_EQ(client.Exec("INCR", "count").integer, 2);
}

TEST_F(RedisClient, ADestroyedClientLeavesNoHandlerBehind) {
  for (int i = 0; i < 1000; ++i) {
    auto passing = std::make_unique<redis::LocalClient>(io);
    passing->Subscribe("c", [](const auto&, const auto&) { FAIL() << "delivered after its client had gone"; });
    client.Publish("c", i);
    passing->Subscribe("d", [](const auto&, const auto&) {});  // reads the message, which is then posted
    passing.reset();
    io.poll();
  }
}

TEST_F(RedisClient, TheRecordCacheKeepsListChannelAndCopy) {
  RecordCache cache(client);
  Watch("point");
  EXPECT_EQ(cache.Get("point", false).Str(), "nan,0");
  EXPECT_FALSE(cache.Exists("point"));
  for (const char* text : {"1", "2", "3"}) cache.Set("point", text, 2, true);
  cache.Set("point", "4", 0, true);

  EXPECT_EQ(client.Exec("LRANGE", "point", 0, -1).Print(), "1) \"3\"\n2) \"2\"\n");
  EXPECT_THAT(TakeSeen(4), ElementsAre("point 1", "point 2", "point 3", "point 4"));
  EXPECT_EQ(cache.Get("point", false).Str(), "nan,0");
  EXPECT_EQ(cache.Get("point", true).value, 3);
}

}  // namespace
}  // namespace quorin
