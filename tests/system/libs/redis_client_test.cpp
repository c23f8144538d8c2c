/*
 * Puts the Redis client through bursts, throwing callbacks, lost connections and refusals against
 * a real server. Usually client acts while watcher subscribes, and both share the fixture's loop:
 * blocking calls work without it, but messages reach their callbacks only when it runs. The
 * expectations on order and on counters are exact, so a message or reply that is lost, doubled or
 * swapped shows up. The tests reuse key names and expect counters to start from nothing, so each
 * needs an empty database.
 */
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
    // A blocking call inside a callback, while the rest of the burst is still coming in. The
    // counter has to equal the number of messages handled, which would not hold if the call picked
    // up another reply.
    ASSERT_EQ(client.Exec("INCR", "count").integer, handled);
  });

  std::vector<redis::Command> burst;
  for (int i = 0; i < kMessages; ++i) burst.emplace_back("PUBLISH").AddArgs("burst", i);
  client.Pipeline(burst);
  // A failed ASSERT leaves only the callback, so the wait has to look for failures itself or it
  // would go on to the end of the burst.
  RunUntil([&] { return handled == kMessages || HasFailure(); });
}

// The messages of one read go out from one handler, but as if each had been posted by itself: after what was posted
// before them, before what their callbacks post.
TEST_F(RedisClient, MessagesKeepTheirPlaceAmongTheOtherHandlers) {
  std::vector<std::string> order;
  watcher.Subscribe("m", [&](const auto&, const std::string& text) {
    order.push_back(text);
    // Posted while 2 and 3 are still waiting, yet it has to run after them.
    if (text == "1") boost::asio::post(io, [&] { order.push_back("posted by 1"); });
  });
  for (int i = 1; i <= 3; ++i) client.Publish("m", i);
  // Redis confirms a subscription after the messages it holds for the watcher, so all three come in one read.
  watcher.Subscribe("m/barrier", [](const auto&, const auto&) {});
  RunUntil([&] { return order.size() == 4; });
  EXPECT_THAT(order, ElementsAre("1", "2", "3", "posted by 1"));
}

TEST_F(RedisClient, AThrowingCallbackOrAStoppedLoopLeavesTheRestForTheNextRun) {
  watcher.Subscribe("m", [&](const auto&, const std::string& text) {
    seen.push_back(text);
    if (text == "2") throw std::runtime_error("callback failed");
    if (text == "4") io.stop();
  });
  for (int i = 1; i <= 6; ++i) client.Publish("m", i);
  // The exception passes through the client and the loop to the caller. Message 2 counts as
  // handled, and 3 to 6 have to wait for the next run.
  EXPECT_THAT([&] { RunUntil([&] { return seen.size() == 6; }); },
              ThrowsMessage<std::runtime_error>("callback failed"));
  EXPECT_THAT(seen, ElementsAre("1", "2"));

  io.restart();
  // Ends when the callback for 4 stops the loop, as run_one_for then returns 0. It would also
  // return 0 after 30 idle seconds, which the check of stopped() rules out.
  while (io.run_one_for(std::chrono::seconds(30)) > 0) {
  }
  EXPECT_TRUE(io.stopped());
  EXPECT_THAT(seen, ElementsAre("1", "2", "3", "4"));
  RunUntil([&] { return seen.size() == 6; });
  EXPECT_THAT(seen, ElementsAre("1", "2", "3", "4", "5", "6"));
}

// Its arguments and the callback itself stay as they were while it runs, even when it leaves its channel and makes
// the client read many more messages.
TEST_F(RedisClient, ACallbackKeepsItsMessageWhateverItDoes) {
  constexpr int kMore = 1000;
  std::vector<std::string> texts;
  watcher.Subscribe("m", [&](const std::string& channel, const std::string& text) {
    if (text == "first") {
      std::vector<redis::Command> more;
      for (int i = 0; i < kMore; ++i)
        more.emplace_back("PUBLISH").AddArgs("m", std::string(100, 'x') + std::to_string(i));
      client.Pipeline(more);
      // Waiting for these confirmations makes the client read many of the thousand messages while
      // channel and text are still in use. Unsubscribing then drops the very callback that is
      // running.
      watcher.Subscribe("other", [](const auto&, const auto&) {});
      watcher.Unsubscribe("m");
      EXPECT_EQ(channel, "m");
      EXPECT_EQ(text, "first");
    }
    texts.push_back(text);
  });
  client.Publish("m", "first");
  // Those read before the channel was left still go to the callback that was there when they came.
  RunUntil([&] { return texts.size() == 1 + kMore || HasFailure(); });
  // One thousand and one texts with the right one at the end: nothing was lost when the channel
  // was left.
  EXPECT_EQ(texts.back(), std::string(100, 'x') + std::to_string(kMore - 1));
}

TEST_F(RedisClient, ACallbackMayDestroyItsClient) {
  auto passing = std::make_unique<redis::LocalClient>(io);
  int calls = 0;
  passing->Subscribe("c", [&](const auto&, const auto&) {
    ++calls;
    // Destroys the client, and with it the callback, from inside that callback. The other two
    // messages may no longer be delivered.
    passing.reset();
  });
  for (int i = 0; i < 3; ++i) client.Publish("c", i);
  RunUntil([&] { return passing == nullptr; });
  // Gives handlers that were left behind a chance to run before the calls are counted.
  io.poll();
  EXPECT_EQ(calls, 1);
}

TEST_F(RedisClient, ABlockingCallIgnoresTheLoop) {
  // Stays queued to the end of the test, since nothing here runs the loop. A blocking call that
  // ran it would trip the FAIL.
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
  // After three errors this call gets its own reply, so the connection is still in step.
  EXPECT_THAT(client.key.Find("t*"), ElementsAre("text"));

  for (const char* word : {"a", "b", "c"}) client.Queue(redis::Command("ECHO").AddArgs(word));
  // Asking for the last reply does not discard those before it: the next one handed out is the
  // first, "a".
  EXPECT_EQ(client.GetLastResponse().text, "c");
  EXPECT_EQ(client.GetResponse().text, "a");
}

TEST_F(RedisClient, NamesItselfWhenRedisLetsIt) {
  EXPECT_EQ(redis::Client(io, "over-tcp").Exec("CLIENT", "GETNAME").text, "over-tcp");
  // Redis accepts no blanks in a client name. The client works on without one, and GETNAME answers
  // nil.
  EXPECT_TRUE(redis::Client(io, "with blank").Exec("CLIENT", "GETNAME").IsNil());
}

TEST_F(RedisClient, SubscriptionsOutliveALostConnectionButNotStop) {
  Watch("a/*");
  watcher.Subscribe("b", [&](const auto&, const auto& text) { seen.push_back("first " + text); });
  watcher.Subscribe("b", [&](const auto&, const auto& text) { seen.push_back("second " + text); });

  // Hits the watcher alone, the one connection with subscriptions.
  client.Exec("CLIENT", "KILL", "TYPE", "pubsub");
  EXPECT_THROW(io.run(), redis::ConnectionError);
  // The client reconnects from the loop, so the loop has to run until that is done. Messages
  // published earlier would be lost.
  RunUntil([&] { return watcher.connected(); });
  client.Publish("b", 1);
  client.Publish("a/x", 2);
  EXPECT_THAT(TakeSeen(3), ElementsAre("first 1", "second 1", "a/x 2"));

  watcher.Unsubscribe("b");
  // PUBLISH returns the number of receivers, so 0 shows that the server itself has dropped the
  // subscription.
  EXPECT_EQ(client.Publish("b", 3), 0);
  client.Exec("CLIENT", "KILL", "TYPE", "pubsub");
  EXPECT_THROW(io.run(), redis::ConnectionError);
  // Stops while the watcher is trying to reconnect, so the pending retry has to be cancelled too.
  watcher.Stop();
  client.Stop();
  io.run();  // would not return if the retries went on
  EXPECT_TRUE(watcher.Patterns().empty());
}

TEST_F(RedisClient, SaysWhereItLookedAndWhatItMetThere) {
  redis::LocalClient elsewhere(io);
  elsewhere.host = "/run/nothing";
  redis::Client closed(io);
  closed.port = 1;
  // The second Start runs only because the first one fails, so both failure texts are set for the
  // checks below.
  EXPECT_FALSE(elsewhere.Start() || closed.Start());
  EXPECT_EQ(elsewhere.failure(), "/run/nothing: connect: No such file or directory");
  EXPECT_EQ(closed.failure(), "127.0.0.1:1: connect: Connection refused");
  EXPECT_EQ(redis::WithCause("Cannot bind to Redis!", closed.failure()),
            "Cannot bind to Redis! (127.0.0.1:1: connect: Connection refused)");

  // A server that wants a password says so to the PING.
  client.Exec("CONFIG", "SET", "requirepass", "secret");
  redis::Client refused(io);
  EXPECT_FALSE(refused.Start());
  // This client connected before the password was set, so Redis still obeys it.
  client.Exec("CONFIG", "SET", "requirepass", "");
  EXPECT_THAT(refused.failure(), testing::StartsWith("127.0.0.1:6379: Invalid ping response: NOAUTH"));
  EXPECT_TRUE(refused.Start());
  EXPECT_EQ(refused.failure(), "");
}

TEST_F(RedisClient, ACommandThatFailedIsNeverSentLater) {
  client.host = "/run/nothing";
  EXPECT_THAT([&] { client.Exec("INCR", "count"); }, ThrowsMessage<std::runtime_error>("Failed to open redis socket"));
  client.host = redis::kLocalSocket;
  // 1 and not 2: the INCR that found no socket was not kept for the next connection.
  EXPECT_EQ(client.Exec("INCR", "count").integer, 1);

  // CLIENT KILL spares the connection that sends it, so the watcher can cut off the other client
  // and live on.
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
    // The posted message has now outlived its client. The poll below runs its handler, which must
    // not reach the callback.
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

  // The depth of 2 has pushed out "1". The "4" was set with a depth of 0, so it went to the
  // channel but not into the list.
  EXPECT_EQ(client.Exec("LRANGE", "point", 0, -1).Print(), "1) \"3\"\n2) \"2\"\n");
  EXPECT_THAT(TakeSeen(4), ElementsAre("point 1", "point 2", "point 3", "point 4"));
  // Texts do not fill the copy, so reading without Redis still finds nothing. Reading with it
  // finds the newest list entry, 3.
  EXPECT_EQ(cache.Get("point", false).Str(), "nan,0");
  EXPECT_EQ(cache.Get("point", true).value, 3);
}

}  // namespace
}  // namespace quorin
