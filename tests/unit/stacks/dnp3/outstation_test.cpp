/*
 * Runs one Outstation on a simulated line: a test hands its points to Start, feeds values through
 * Set, and compares the hex returned for its requests, at once or after time moved by Wait or
 * Take. The fixture is also the outstation's handler, so commands and written times end in its own
 * members. Changed settings must be in place before Start, which hands them over. The second octet
 * tells an answer, 81, from an unsolicited response, 82, and the next two hold the indications.
 */
#include "quorin/dnp3/outstation.hpp"

#include "far_end.hpp"

namespace quorin::dnp3 {
namespace {

using enum PointType;
using testing::ElementsAre;
using testing::IsEmpty;

// Addresses index 5, the only one that Select accepts. The closing status octet is left off, so a
// test has to append 00 before it sends this.
const std::string kLatch = "0C0117 01 05 03 01 00000000 00000000";

class OutstationTest : public testing::Test, public OutstationHandler {
 protected:
  void Start(std::vector<PointSettings> points = {}) {
    settings.points = std::move(points);
    outstation.emplace(line.channel, settings, *this);
    ASSERT_TRUE(line.channel.Add(*outstation));
    line.Open();
    // With unsolicited classes set, an announcement comes before the answer, hence back(). The
    // write clears the restart indication, 8000, which would otherwise show in later answers.
    ASSERT_EQ(line.Say("CF 02 500100 0707 00").back(), "CF810000");
  }

  void Set(PointType type, int index, double value, Timestamp time = 0, std::uint8_t flags = flag::kOnline) {
    outstation->Update(type, index, {value, flags, time});
  }

  CommandStatus Select(const Command& command) override {
    return command.index == 5 ? CommandStatus::SUCCESS : CommandStatus::NOT_SUPPORTED;
  }
  CommandStatus Operate(const Command& command, OperateType) override {
    ++operations;
    return Select(command);
  }
  bool NeedsTime() override { return false; }
  bool WriteTime(Timestamp time) override {
    times.push_back(time);
    return true;
  }
  void OnKeepAlive(bool) override {}
  void OnRequest() override {}

  FarEnd line{true};
  OutstationSettings settings{.link = {10, 1, {}}, .select_timeout = Duration(500), .confirm_timeout = Duration(100)};
  std::optional<Outstation> outstation;
  int operations = 0;
  std::vector<Timestamp> times;
};

TEST_F(OutstationTest, AnswersEachKindOfRequest) {
  Start({{kTimeAndInterval, 0},
         {kOctetString, 1},
         {kAnalog, 300},
         {kAnalog, 2},
         {kAnalog, 3},
         {.type = kBinaryOutput, .static_variation = 1}});
  // The indications come first: 0001 refuses a function, 0002 an object and 0004 a parameter. A
  // read of analogs 3 to 4 still gives 3, and sets 0004 because there is no 4. Nothing was
  // updated, so the flags are 02.
  const std::pair<std::string, std::string> exchanges[] = {
      {"01 3C0106",
       "0000 1E0100 0203 0200000000 0200000000 1E0101 2C01 2C01 0200000000 0A0200 0000 02 6E0100 0101 00"
       "320400 0000 0000000000000000000000"},
      {"01 1E0400 0303 1E0400 0303", "0000 1E0400 0303 0000"},
      {"01 1E0201 0300 0400", "0004 1E0200 0303 020000"},
      {"01 630106 0A0006", "0002 0A0200 0000 02"},
      {"01 1E0906", "0002"},
      {"01 140006", "0000"},
      {"01 1E0017 01 02", "0004"},
      {"01 0A0006 3C01", "0004"},
      {"02 500100 0707 01", "0004"},
      {"02 630100 0000 00", "0002"},
      {"05 1E0117 01 00 0100000000", "0002"},
      {"05 290200 0505 010000", "0004"},
      {"0D", "0001"},
      {"07 140006", "0001"},
      {"15 3C0206", "0001"},
      {"17", "0000 340207 01 0000"},
  };
  for (const auto& [request, answer] : exchanges)
    EXPECT_EQ(line.Say("C1" + request), Hex({"C1 81" + answer})) << request;
  for (const char* unanswered : {"C2 08 140006", "81 01 3C0106", "C2 81 0000", "C3"}) {
    EXPECT_THAT(line.Say(unanswered), IsEmpty()) << unanswered;
  }
  EXPECT_THAT(line.Say("C4 17", 0xFFFF), IsEmpty());
}

TEST_F(OutstationTest, PacksOnlyBinariesThatArePlainlyOnline) {
  std::vector<PointSettings> points;
  for (std::uint16_t i = 0; i < 11; ++i) points.push_back({.index = i, .static_variation = 1});
  Start(points);
  // A packed value has no flags, so only points that are just online may share a run. Points 0 to
  // 8 become 55 01, point 9 goes out alone with its flags 09, and point 10 starts a new run.
  for (int i = 0; i < 11; ++i) Set(kBinary, i, i % 2 == 0, 0, i == 9 ? 0x09 : 0x01);
  EXPECT_EQ(line.Say("C0 01 010006"), Hex({"C0 81 0000 010100 0008 5501  010200 0909 09  010100 0A0A 01"}));
}

TEST_F(OutstationTest, MeasuresTheDeadbandFromTheLastEvent) {
  Start({{kAnalog, 0, 2, 2.0, 0, 2}, {kAnalog, 1}});
  // The first value makes an event because the flags leave restart. From 1, the values 2 and 3
  // stay within the deadband of 2 and 4 does not; from 4, the step back to 2 is exactly 2 and
  // makes none. The changed flag below makes an event without a change of value.
  for (const double value : {1, 2, 3, 4, 2}) Set(kAnalog, 0, value);
  Set(kAnalog, 0, 2, 0, flag::kCommLost);
  Set(kAnalog, 1, 9);
  EXPECT_EQ(line.Say("C0 01 3C0206"), Hex({"C0 81 0400"}));
  EXPECT_EQ(line.Say("C1 01 3C0307 01"), Hex({"E1 81 0400 200228 0100 0000 01 0100"}));
  line.Say("C1 00");
  EXPECT_EQ(line.Say("C2 01 200106"), Hex({"E2 81 0000 200128 0200 0000 01 04000000 0000 04 02000000"}));
}

TEST_F(OutstationTest, KeepsEventsInOrderUntilTheyAreConfirmed) {
  Start({{kBinary, 0, 1, 0, 0, 3}, {kDoubleBit, 0, 3}});
  Set(kBinary, 0, 1, 0x100);
  Set(kBinary, 0, 0, 0x100FF);
  Set(kBinary, 0, 1, 0x10100);
  Set(kDoubleBit, 0, 2);
  Set(kBinary, 0, 0, 0xFF);
  // Binary times go out as 16-bit offsets from a base. 0x100FF is FFFF after 0x100 and fits,
  // 0x10100 is one more and needs a new base, and 0xFF needs its own because an offset cannot be
  // negative.
  const std::string events =
      "81 0000 330107 01 000100000000 020328 0200 0000 81 0000 0000 01 FFFF  330107 01 000101000000 020328 0100 0000 "
      "81 0000"
      "040128 0100 0000 81  330107 01 FF0000000000 020328 0100 0000 01 0000";
  EXPECT_EQ(line.Say("C0 01 3C0406 3C0206"), Hex({"E0" + events}));
  EXPECT_EQ(line.Say("C0 01 3C0406 3C0206"), Hex({"E0" + events}));
  // None of these three confirms the answer: one has the wrong sequence number, one is marked
  // unsolicited, and one comes after the timeout. So the events stay.
  line.Say("C1 00");
  line.Say("D0 00");
  line.Wait(100);
  line.Say("C0 00");
  EXPECT_EQ(line.Say("C1 01 3C0406 3C0206"), Hex({"E1" + events}));
  line.Open();
  EXPECT_EQ(line.Say("C2 01 3C0406 3C0206"), Hex({"E2" + events}));
  line.Say("C2 00");
  EXPECT_EQ(line.Say("C2 01 3C0406 3C0206"), Hex({"C2 81 0000"}));
}

TEST_F(OutstationTest, AnOverflowDropsTheOldestOfItsTypeOnly) {
  Start({{kBinary, 0, 1}, {kCounter, 0, 1, 0, 0, 2}});
  Set(kBinary, 0, 1);
  // One counter has room for four events: 1 and 2 are dropped and 3 is the oldest left. The older
  // binary event stays, as the room is counted by type.
  for (int value = 1; value <= 6; ++value) Set(kCounter, 0, value);
  EXPECT_EQ(line.Say("C0 01 020006"), Hex({"E0 81 0208 020128 0100 0000 81"}));
  line.Say("C0 00");
  EXPECT_EQ(line.Say("C1 01 3C0208 0100"), Hex({"E1 81 0208 160228 0100 0000 01 0300"}));
  line.Say("C1 00");
  EXPECT_EQ(line.Say("C2 01"), Hex({"C2 81 0200"}));
}

TEST_F(OutstationTest, EventRoomDoesNotWrap) {
  std::vector<PointSettings> points;
  // At four events a point this needs room for 65536, which a 16-bit count would turn into 0.
  for (std::uint16_t i = 0; i < 16384; ++i) points.push_back({kBinary, i, 1});
  Start(points);
  Set(kBinary, 16383, 1);
  EXPECT_EQ(line.Say("C0 01 3C0206"), Hex({"E0 81 0000 020128 0100 FF3F 81"}));
}

TEST_F(OutstationTest, ALongAnswerShowsOneMomentInConfirmedFragments) {
  settings.max_tx_fragment = 0;
  // A header of 5 octets and two values of 9 make 23; a third would exceed the 28 that the
  // smallest fragment holds.
  Start({{kAnalog, 0, 0, 0, 6}, {kAnalog, 1, 0, 0, 6}, {kAnalog, 2, 0, 0, 6}});
  const std::string zero = "02 0000000000000000";
  EXPECT_EQ(line.Say("CF 01 3C0106"), Hex({"AF 81 0000 1E0600 0001" + zero + zero}));
  Set(kAnalog, 2, 1);
  EXPECT_EQ(line.Say("CF 00"), Hex({"40 81 0000 1E0600 0202" + zero}));
}

// Fragments of the least size, each filled to the brim: whatever is split over them must come out whole and in order.
TEST_F(OutstationTest, ManyEventsAndValuesComeOutWholeOverTheSmallestFragments) {
  settings.max_tx_fragment = 0;
  std::vector<PointSettings> points;
  for (std::uint16_t i = 0; i < 30; ++i) {
    points.push_back({.type = kAnalog,
                      .index = i,
                      .event_class = 1,
                      .event_variation = static_cast<std::uint8_t>(i % 3 == 0 ? 7 : 3)});
    points.push_back({.type = kBinary, .index = i, .event_class = 1, .static_variation = 1, .event_variation = 3});
  }
  Start(points);
  std::vector<Reading> expected;
  for (int round = 1; round <= 3; ++round) {
    for (std::uint16_t i = 0; i < 30; ++i) {
      const Timestamp time = 1'700'000'000'000 + 70'000 * round + i;
      Set(kAnalog, i, round * 100 + i, time);
      expected.push_back({kAnalog, i, true, {round * 100.0 + i, flag::kOnline, time}});
      if (round == 2) {
        Set(kBinary, i, i % 2, time);
        expected.push_back({kBinary, i, true, {i % 2 * 1.0, flag::kOnline, time}});
      }
    }
  }
  for (std::uint16_t i = 0; i < 30; ++i) expected.push_back({kBinary, i, false, {i % 2 * 1.0, flag::kOnline}});
  for (std::uint16_t i = 0; i < 30; ++i) expected.push_back({kAnalog, i, false, {300.0 + i, flag::kOnline}});

  std::vector<Reading> read;
  std::size_t fragments = 0;
  for (Texts answer = line.Say("C0 01 3C0206 3C0106"); !answer.empty(); ++fragments) {
    ASSERT_EQ(answer.size(), 1U);
    const Apdu fragment = DecodeApdu(FromHex(answer[0]));
    ASSERT_LE(fragment.objects.size(), 28U) << answer[0];  // the least room that an outstation takes
    for (const Reading& reading : ReadMeasurements(fragment)) read.push_back(reading);
    if (!fragment.confirm) break;
    answer = line.Say(ToHex(Bytes{static_cast<std::uint8_t>(0xC0 | fragment.sequence), 0}));
  }
  // An analog event takes 18 octets with its header and two would take 31, more than 28, so events
  // hardly share a fragment: the 90 analog ones and the 30 binary ones between them need over 100.
  EXPECT_GT(fragments, 100U);
  EXPECT_EQ(read, expected);
}

// A master that has an unsolicited response already tells a retry by its sequence number and content, so a retry is
// the very fragment that was not confirmed: what has happened since waits for the next one.
TEST_F(OutstationTest, AnnouncesItselfAndThenReportsUnsolicited) {
  settings.unsolicited_classes = ClassBit(1);
  Start({{kBinary, 0, 1}, {kBinary, 1, 2}});
  Set(kBinary, 0, 1);
  // The empty announcement is still unconfirmed, so the read waits until that times out. The retry
  // then repeats 8000, though Start has cleared the restart indication since.
  EXPECT_THAT(line.Say("C0 01 3C0306"), IsEmpty());
  EXPECT_EQ(line.Take(100), Hex({"C0 81 0200"}));
  EXPECT_EQ(line.Take(100), Hex({"F0 82 8000"}));
  Set(kBinary, 1, 1);
  EXPECT_EQ(line.Say("D0 00"), Hex({"F1 82 0400 020128 0100 0000 81"}));
  Set(kBinary, 0, 0);
  EXPECT_EQ(line.Take(200), Hex({"F1 82 0400 020128 0100 0000 81"}));
  EXPECT_EQ(line.Say("D1 00"), Hex({"F2 82 0400 020128 0100 0000 01"}));

  // Until it is tried again, its events are its own, and a late confirmation still counts.
  line.Wait(100);
  EXPECT_EQ(line.Say("C1 01 3C0206"), Hex({"C1 81 0400"}));
  EXPECT_THAT(line.Say("D2 00"), IsEmpty());
  EXPECT_THAT(line.Take(10'000), IsEmpty());

  // Once the master has switched them off, it reads the events itself.
  Set(kBinary, 0, 1);
  EXPECT_EQ(line.Take(), Hex({"F3 82 0400 020128 0100 0000 81"}));
  line.Wait(100);
  EXPECT_EQ(line.Say("C2 15 3C0206"), Hex({"C2 81 0600"}));
  EXPECT_THAT(line.Take(10'000), IsEmpty());
  EXPECT_EQ(line.Say("C3 14 3C0306"), Hex({"C3 81 0600", "F4 82 0200 020128 0100 0100 81"}));
  line.Open();
  EXPECT_EQ(line.Take(), Hex({"F5 82 0600"}));
  // Reopening goes back to the classes in the settings: the class 1 event is reported although
  // function 15 switched it off, and class 2 waits.
  EXPECT_EQ(line.Say("D5 00"), Hex({"F6 82 0400 020128 0100 0000 81"}));
}

// An event that an overflow drops from a fragment in flight is lost only if the fragment is not confirmed.
TEST_F(OutstationTest, OverflowsOnlyWhenAnEventIsLost) {
  Start({{kAnalog, 0, 1}});
  for (int value = 1; value <= 4; ++value) Set(kAnalog, 0, value);
  const std::string four = "200128 0400 0000 01 01000000 0000 01 02000000 0000 01 03000000 0000 01 04000000";
  for (const bool confirmed : {true, false}) {
    SCOPED_TRACE(confirmed);
    const std::string sequence = confirmed ? "0" : "1";
    EXPECT_EQ(line.Say("C" + sequence + " 01 3C0206"), Hex({"E" + sequence + " 81 0000" + four}));
    // Four events fill the room, so these push out the four in flight. If those are confirmed,
    // nothing is lost; without a confirmation 08 reports the loss.
    for (int value = 1; value <= 4; ++value) Set(kAnalog, 0, value);
    if (confirmed) {
      line.Say("C0 00");
    } else {
      line.Wait(100);
    }
    EXPECT_EQ(line.Say("C2 01"), Hex({"C2 81 " + std::string(confirmed ? "0200" : "0208")}));
  }
}

TEST_F(OutstationTest, OperatesOnceAndOnlyWhatWasJustSelected) {
  Start();
  const auto status = [this](const std::string& request) {
    const std::string answer = line.Say(request).at(0);
    return answer.substr(answer.size() - 2);
  };
  const std::string latch = kLatch + "00";
  EXPECT_EQ(status("C0 04" + latch), "02");
  // An operate must carry the next sequence number and the same command. The first wrong one skips
  // a number, the second changes the control code, and either uses up the selection, so the right
  // operate after it fails too.
  for (const std::string& wrong : {"C3 04" + latch, std::string("C2 04 0C0117 01 05 04 01 00000000 00000000 00")}) {
    EXPECT_EQ(status("C1 03" + latch), "00");
    EXPECT_EQ(status(wrong), "02");
    EXPECT_EQ(status("C2 04" + latch), "02");
  }
  status("C1 03" + latch);
  line.Open();
  EXPECT_EQ(status("C2 04" + latch), "02");
  status("C1 03" + latch);
  line.Wait(400);
  // Repeating the select does not extend it: 400 and 101 pass the limit of 500 counted from the
  // first.
  status("C1 03" + latch);
  line.Wait(101);
  EXPECT_EQ(status("C2 04" + latch), "01");
  // Index 6 is refused, so the selection fails as a whole and the operate is refused for index 5
  // as well, though that alone got 00.
  EXPECT_EQ(line.Say("C3 03 290217 02 06 010000 05 010000"), Hex({"C3 81 0004 290217 02 06 010004 05 010000"}));
  EXPECT_EQ(status("C4 04 290217 02 06 010000 05 010000"), "02");
  EXPECT_EQ(operations, 0);

  status("CF 03" + latch);
  // F is followed by 0. A repeat with the same number and content gets the same answer without
  // another Operate, so these two pairs count as two operations.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(status("C0 04" + latch), "00");
  for (int i = 0; i < 2; ++i) EXPECT_THAT(line.Say("C1 06" + latch), IsEmpty());
  EXPECT_EQ(operations, 2);

  std::string many = "C2 05 290217 11";
  // Sixteen commands of a request are carried out and the last gets 08, so the count goes from 2
  // to 18.
  for (int i = 0; i < 17; ++i) many += "05 010000";
  EXPECT_EQ(status(many), "08");
  EXPECT_EQ(operations, 18);
}

TEST_F(OutstationTest, ARecordedTimeGetsWhatHasPassedSince) {
  Start();
  line.Say("C0 18");
  line.Wait(7);
  // The written 0x100 belongs to the moment that function 18 recorded, 7 ms ago, so the handler
  // gets 0x107. That uses the record up, and the next such write gets 0004.
  EXPECT_EQ(line.Say("C1 02 320307 01 000100000000"), Hex({"C1 81 0000"}));
  EXPECT_EQ(line.Say("C2 02 320307 01 000100000000"), Hex({"C2 81 0004"}));
  EXPECT_EQ(line.Say("C3 02 320107 01 000000000001"), Hex({"C3 81 0000"}));
  EXPECT_THAT(times, ElementsAre(0x107, 0x010000'000000));
}

TEST_F(OutstationTest, TakesConfirmedFramesAfterAResetAndOnceEach) {
  Start();
  using enum LinkFunction;
  const auto exchange = [this](LinkFunction function, const char* data = "", bool fcb = false, bool fcv = false) {
    line.Frame({.function = function, .data = FromHex(data), .fcb = fcb, .fcv = fcv});
    return line.Take();
  };
  EXPECT_THAT(exchange(CONFIRMED_USER_DATA, "C0 C0 01", true, true), IsEmpty());
  EXPECT_EQ(exchange(RESET_LINK), Hex({"00"}));
  EXPECT_EQ(exchange(CONFIRMED_USER_DATA, "C0 C0 01", true, true), Hex({"00", "C0 81 0000"}));
  // The same fcb as before marks a repeat, which is acknowledged but not answered again. The link
  // test takes the turn with false, after which true is new.
  EXPECT_EQ(exchange(CONFIRMED_USER_DATA, "C0 C0 01", true, true), Hex({"00"}));
  EXPECT_EQ(exchange(TEST_LINK, "", false, true), Hex({"00"}));
  EXPECT_EQ(exchange(CONFIRMED_USER_DATA, "C1 C1 01", true, true), Hex({"00", "C1 81 0000"}));
  EXPECT_EQ(exchange(REQUEST_LINK_STATUS), Hex({"0B"}));

  line.channel.Receive(EncodeFrame({REQUEST_LINK_STATUS, false, 10, 1}));
  line.channel.Receive(EncodeFrame({REQUEST_LINK_STATUS, true, 10, 2}));
  EXPECT_THAT(line.Take(), IsEmpty());
}

}  // namespace
}  // namespace quorin::dnp3
