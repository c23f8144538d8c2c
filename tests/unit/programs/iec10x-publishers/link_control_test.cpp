/*
 * Drives the controlled side of an IEC 104 link with hand-made frames and compares the frames it
 * writes back. A Connection owns one LinkControl, acts as its owner by recording writes, requests
 * and failure, and supplies a clock that moves only when a test calls Beat. Events wait in an
 * EventQueue that lives outside the connection, so a second connection can take over what the
 * first left unacknowledged. Each test must send the start frame first, since events go out only
 * on a started link.
 */
#include "link_control.hpp"

#include <gmock/gmock.h>

#include "quorin/log/log.hpp"

namespace quorin::iec104 {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

// STARTDT act, which the link answers with the confirmation 68040B000000.
constexpr const char* kStart = "68 04 07 00 00 00";
// The small window makes both limits easy to reach: an acknowledgement is due after 3 received
// I-frames, and sending stops at 4 unacknowledged ones. The timeouts count in seconds.
const LinkSettings kSettings{.w = 3, .k = 4, .t1 = 15, .t2 = 10, .t3 = 20, .message_size = 255};

struct Connection final : LinkControl::Owner {
  // The queue is shared by reference, so a test declares it before its connections and it outlives
  // them.
  Connection(EventQueue& queue, std::uint64_t id = 1) : link(*this, id, "", kSettings, queue) {
    log::set_output_level(log::kNowhere);
  }

  LinkControl::Clock::time_point Now() override { return now; }
  void Write(ByteView bytes) override { written.push_back(ToHex(bytes)); }
  void OnStarted() override {}
  void OnStopped() override {}
  void OnAsdu(iec10x::Asdu) override { ++requests; }
  void OnFailed() override { failed = true; }

  void Receive(const char* hex) { link.Receive(FromHex(hex)); }
  void Receive(Telegram::Format format, int ns, int nr) {
    Telegram telegram;
    telegram.format = format;
    // Tests may count on past 32767; the mask brings 32768 back to 0, as the 15-bit sequence
    // numbers require.
    telegram.ns = ns & kSequenceMask;
    telegram.nr = nr & kSequenceMask;
    link.Receive(telegram.MakeFrame());
  }

  // An event without objects, known by its common address.
  void Send(int number) {
    iec10x::Asdu asdu;
    asdu.cause = iec10x::SPONTANEOUS;
    asdu.common_address = static_cast<std::uint32_t>(number);
    link.Send(asdu);
  }

  // Only what this beat itself writes is returned, because earlier writes are cleared after the
  // clock has moved.
  std::vector<std::string> Beat(LinkControl::Clock::duration later) {
    now += later;
    written.clear();
    link.LinkBeat();
    return written;
  }

  LinkControl link;
  LinkControl::Clock::time_point now;
  std::vector<std::string> written;
  int requests = 0;
  bool failed = false;
};

TEST(LinkControl, ACutAcrossTheWrapBringsBackExactlyTheUnacknowledged) {
  EventQueue queue(0);
  Connection first(queue);
  first.Receive(kStart);
  // Each received frame acknowledges all but the newest event, so the window never fills while
  // both counters climb to just below the wrap.
  for (int n = 0; n < 32766; ++n) {
    first.Receive(Telegram::Format::I, n, n);
    first.Send(0);
  }
  for (int n = 32766; n < 32770; ++n) first.Receive(Telegram::Format::I, n, 32766);
  // Four events leave as numbers 32766, 32767, 0 and 1, and the fifth waits for room in the
  // window.
  for (int number = 1; number <= 5; ++number) first.Send(number);
  // 32769 is masked to 1 and so confirms the numbers 32766, 32767 and 0, that is events 1 to 3.
  // This makes room for event 5, which goes out as number 2.
  first.Receive(Telegram::Format::S, 0, 32769);
  EXPECT_EQ(first.requests, 32770);
  EXPECT_EQ(first.written.back(), "680A04000400000003000500");

  Connection second(queue, 2);
  second.Receive(kStart);
  // Events 4 and 5 come again in their old order and in one write, numbered from 0 because a new
  // connection starts its own count.
  EXPECT_THAT(second.written, ElementsAre("68040B000000",
                                          "680A00000000000003000400"
                                          "680A02000000000003000500"));
}

// Each write costs the board a system call and the master a segment, so the window is filled in one.
TEST(LinkControl, ABurstGoesOutInAWriteForEachOpeningOfTheWindow) {
  EventQueue queue(0);
  Connection connection(queue);
  connection.Receive(kStart);
  connection.written.clear();
  std::vector<iec10x::Asdu> burst(6);
  for (std::size_t number = 0; number < burst.size(); ++number) {
    burst[number].cause = iec10x::SPONTANEOUS;
    burst[number].common_address = static_cast<std::uint32_t>(number + 1);
  }
  connection.link.Send(std::move(burst));
  EXPECT_THAT(connection.written, ElementsAre("680A00000000000003000100"
                                              "680A02000000000003000200"
                                              "680A04000000000003000300"
                                              "680A06000000000003000400"));
  connection.written.clear();
  // Confirming three of the four frames leaves one outstanding and three free places, enough for
  // both waiting events in a single write.
  connection.Receive(Telegram::Format::S, 0, 3);
  EXPECT_THAT(connection.written, ElementsAre("680A08000000000003000500"
                                              "680A0A000000000003000600"));
}

TEST(LinkControl, ALateAcknowledgementLeavesAnotherConnectionsFramesAlone) {
  EventQueue queue(0);
  Connection first(queue), second(queue, 2);
  first.Receive(kStart);
  first.Send(1);
  // STOPDT act ends the transfer on the first connection while its event is still unacknowledged,
  // so starting the second one sends that event again.
  first.Receive("68 04 13 00 00 00");
  second.Receive(kStart);
  // The number is valid for the first connection, which therefore must not fail, but the event now
  // counts as sent by the second and has to stay unconfirmed.
  first.Receive(Telegram::Format::S, 0, 1);
  EXPECT_FALSE(first.failed);
  EXPECT_EQ(queue.GetUnconfirmedTelCount(), 1);
}

TEST(LinkControl, ClosesOnWhatItCannotTrust) {
  for (const char* bytes : {"68 04 01 00 00 00",                                      // N(R) goes back
                            "68 04 01 00 06 00",                                      // N(R) runs ahead
                            "68 0A 00 00 06 00 64 00 06 00 01 00",                    // the same in an I-frame
                            "68 0A 02 00 02 00 64 00 06 00 01 00",                    // wrong N(S)
                            "68 04 13 00 00 00 68 0A 00 00 02 00 64 00 06 00 01 00",  // an I-frame after STOPDT
                            "68 0B 00 00 02 00 64 01 06 00 01 00 00",                 // half an object
                            "68 00", "16"}) {
    EventQueue queue(0);
    Connection connection(queue);
    connection.Receive(kStart);
    connection.Send(1);
    connection.Send(2);
    // N(R) 1 confirms the first of two events, so from here on only 1 and 2 are acceptable. The
    // cases with 0 and 3 lie just outside.
    connection.Receive("68 04 01 00 02 00");
    ASSERT_FALSE(connection.failed);
    connection.Receive(bytes);
    EXPECT_TRUE(connection.failed) << bytes;
    // Rejected input must neither reach the owner as a request nor remove the unconfirmed event
    // from the queue.
    EXPECT_EQ(connection.requests, 0) << bytes;
    EXPECT_EQ(queue.size(), 1) << bytes;
  }
}

TEST(LinkControl, AcknowledgesAtWAtT2AndBeforeStopping) {
  EventQueue queue(0);
  Connection connection(queue);
  connection.Receive(kStart);
  for (int n = 0; n < 4; ++n) connection.Receive(Telegram::Format::I, n, 0);
  // The third frame brings the acknowledgement at once, with N(R) 3 sent as 06 because the number
  // is shifted by one bit. The fourth waits for t2, which runs out at 10 seconds.
  EXPECT_THAT(connection.written, ElementsAre("68040B000000", "680401000600"));
  EXPECT_THAT(connection.Beat(9s), ElementsAre());
  EXPECT_THAT(connection.Beat(1s), ElementsAre("680401000800"));
  connection.written.clear();
  connection.Receive(Telegram::Format::I, 4, 0);
  connection.Receive("68 04 13 00 00 00");
  // The fifth frame is acknowledged before the stop is confirmed, although neither w nor t2 has
  // been reached.
  EXPECT_THAT(connection.written, ElementsAre("680401000A00", "680423000000"));
}

TEST(LinkControl, T1RunsFromTheOldestUnacknowledgedFrame) {
  EventQueue queue(0);
  Connection connection(queue);
  connection.Receive(kStart);
  connection.Send(1);
  connection.Beat(10s);
  connection.Send(2);
  connection.Receive(Telegram::Format::S, 0, 1);
  // Event 2 was sent at 10 s and is the oldest one left after the acknowledgement, so t1 ends at
  // 25 s. At 24 s the link must still stand; a timer kept from event 1 would have ended it at 15
  // s.
  connection.Beat(14s);
  EXPECT_FALSE(connection.failed);
  connection.Beat(1s);
  EXPECT_TRUE(connection.failed);
}

}  // namespace
}  // namespace quorin::iec104
