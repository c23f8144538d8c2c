/*
 * Runs a server connection against an MMS client over in-memory wires and checks the reports,
 * write errors and control causes that come back. Visitor is the client: its constructor
 * associates, requests go through Ask, and OnPdu sorts what arrives into the last response or a
 * queue of information reports. Informed and Reports empty that queue, so an expectation sees what
 * came since the previous one. The fixture is itself the bench station, so tests change values
 * with Set and move time with Advance, and a Visitor leaving its scope stands for a lost
 * connection.
 */
#include <gmock/gmock.h>

#include "bench.hpp"
#include "quorin/iec61850/report.hpp"

namespace quorin::iec61850 {
namespace {

using enum AccessError;
using testing::ElementsAre;
using testing::IsEmpty;

const Value kYes = Value::Boolean(true);
const Value kNo = Value::Boolean(false);

class Visitor {
 public:
  // Visitors made without an address share "a", so the server sees them as separate connections
  // from one client address. The reservation and selection tests depend on this.
  explicit Visitor(bench::Station& station, const char* address = "a")
      : connection(station.server, server_wire, address) {
    association_.Call(std::nullopt);
    Exchange();
  }

  // An empty result means that the server accepted the write.
  WriteError Write(const std::string& item, Value value) {
    Ask(mms::EncodeWriteRequest({{.variables = {{{"IEDLD", item}}}}, {std::move(value)}}));
    return mms::DecodeWriteResponse(response_).at(0);
  }

  // Several items in one request, as clients set a control block.
  std::vector<WriteError> Write(const std::vector<std::pair<std::string, Value>>& items) {
    mms::Transfer request;
    for (const auto& [item, value] : items) {
      request.access.variables.push_back({{"IEDLD", item}});
      request.values.push_back(value);
    }
    Ask(mms::EncodeWriteRequest(request));
    return mms::DecodeWriteResponse(response_);
  }

  Value Read(const std::string& item) {
    Ask(mms::EncodeReadRequest({.variables = {{{"IEDLD", item}}}}));
    return mms::DecodeReadResponse(response_).at(0);
  }

  // The cause of the refusal, or -1.
  int Control(const std::string& service, bool value = true) {
    // Drops reports still queued from earlier, so that the first one read below belongs to this
    // write.
    Informed();
    if (!Write("GGIO1$CO$Pos$" + service, Value::Structure({Value::Boolean(value), Value::UtcTime(0)}))) return -1;
    return static_cast<int>(*Informed().at(0).values.at(0).items().at(4).AsInteger());
  }

  // Lets both sides finish talking before it takes the queue, and leaves the queue empty for the
  // next call.
  std::vector<mms::Transfer> Informed() {
    Exchange();
    return std::exchange(informed_, {});
  }

  // Each as "<index>=<value> ...", with a leading "!" for a buffer overflow.
  std::vector<std::string> Reports() {
    std::vector<std::string> texts;
    for (const mms::Transfer& transfer : Informed()) {
      // Entries follow one another without a separator, so a report of two members reads
      // "0={1}1={7}".
      std::string text = transfer.values.size() > 5 && transfer.values[5] == kYes ? "!" : "";
      for (const auto& entry : DecodeReport(transfer.values).entries) {
        text += std::to_string(entry.index) + "=" + entry.value.ToString();
      }
      texts.push_back(text);
    }
    return texts;
  }

  bench::MemoryWire server_wire;
  ServerConnection connection;

 private:
  void Exchange() { bench::Exchange(association_, wire_, connection, server_wire); }

  // The invoke ID can stay 1 because the answer is taken in before another request goes out.
  void Ask(const Bytes& service) {
    association_.Send(mms::EncodeConfirmed(mms::kConfirmedRequest, 1, service));
    Exchange();
  }

  // Reports can arrive in the same exchange as an answer. Queuing them apart keeps them from
  // overwriting the response that the caller is about to decode.
  void OnPdu(ByteView bytes) {
    const ber::Element pdu = ber::First(bytes);
    if (pdu.tag == mms::kUnconfirmed) return informed_.push_back(*mms::DecodeInformationReport(pdu.content));
    response_ = ToBytes(mms::DecodeConfirmed(pdu.content).service.content);
  }

  // Members are built in the order of declaration, and the association needs its wire, just as the
  // connection above needs server_wire.
  bench::MemoryWire wire_;
  Association association_{wire_, {.pdu = [this](ByteView bytes) { OnPdu(bytes); }}};
  Bytes response_;
  std::vector<mms::Transfer> informed_;
};

struct ServerTest : testing::Test, bench::Station {
  // Gives one buffered report per value: a new value may not overwrite a pending one, and the
  // final 100 ms let the buffer time of the last one run out.
  void Count(int first, int last) {
    for (int value = first; value <= last; ++value) Set("A.stVal", Value::Integer(value));
    Advance(100);
  }
};

TEST_F(ServerTest, TriggersFollowTheAttributeAndTheBlock) {
  Visitor client(*this);
  // A already stands at 1 when the block is enabled, so setting 1 again is no change and gives no
  // report. B is reported twice although its second value repeats the first, and Trip is reported
  // when it becomes true but not when it falls back.
  Set("A.stVal", Value::Integer(1));
  client.Write("LLN0$RP$u$RptEna", kYes);
  for (const char* attribute : {"A.stVal", "B.stVal", "B.stVal"}) Set(attribute, Value::Integer(1));
  for (const Value& value : {kYes, kNo, kYes}) Set("Trip.general", value);
  EXPECT_THAT(client.Reports(), ElementsAre("1={1}", "1={1}", "2={true}", "2={true}"));

  client.Write("LLN0$RP$u$RptEna", kNo);
  client.Write("LLN0$RP$u$TrgOps", Value::Bits(8, trigger::kDataUpdate));
  client.Write("LLN0$RP$u$IntgPd", Value::Unsigned(10));
  client.Write("LLN0$RP$u$RptEna", kYes);
  client.Write("LLN0$RP$u$GI", kYes);
  // The change of A, ten integrity periods of 10 ms and the interrogation all fall due here, yet
  // none may report, since TrgOps now holds data update alone.
  Count(2, 2);
  EXPECT_THAT(client.Reports(), IsEmpty());
}

TEST_F(ServerTest, BufferTimeGathersChangesButOverwritesNone) {
  Visitor client(*this);
  client.Write("LLN0$BR$b$RptEna", kYes);
  // B opens a report at 0 ms and A joins it at 50 ms. The second value of A needs a report of its
  // own, whose 100 ms count from 50 ms: nothing yet at 149 ms, sent at 150 ms.
  Set("B.stVal", Value::Integer(7));
  Advance(50);
  Set("A.stVal", Value::Integer(1));
  EXPECT_THAT(client.Reports(), IsEmpty());
  Set("A.stVal", Value::Integer(2));
  Advance(99);
  EXPECT_THAT(client.Reports(), ElementsAre("0={1}1={7}"));
  Advance(1);
  EXPECT_THAT(client.Reports(), ElementsAre("0={2}"));

  // The interrogation does not swallow the pending change: 3 goes out by itself first, then the
  // report with all four members.
  Set("A.stVal", Value::Integer(3));
  client.Write("LLN0$BR$b$GI", kYes);
  EXPECT_THAT(client.Reports(), ElementsAre("0={3}", "0={3}1={7}2={false}3=0.000000"));
}

TEST_F(ServerTest, AFullBufferDropsTheOldestAndSaysSo) {
  Visitor client(*this);
  // Seven reports are made while nobody listens and five survive. The overflow mark sits on the
  // first one after the gap, and not on those that follow.
  Count(1, 7);
  client.Write("LLN0$BR$b$RptEna", kYes);
  EXPECT_THAT(client.Reports(), ElementsAre("!0={3}", "0={4}", "0={5}", "0={6}", "0={7}"));

  // Reports made while the wire is congested are held back, and go out in order without an
  // overflow mark once Resume is called.
  client.server_wire.congested = true;
  Count(8, 9);
  EXPECT_THAT(client.Reports(), IsEmpty());
  client.server_wire.congested = false;
  client.connection.Resume();
  EXPECT_THAT(client.Reports(), ElementsAre("0={8}", "0={9}"));
}

// A client that has never said where it stands gets all that was buffered, oldest first, before its interrogation.
TEST_F(ServerTest, AFirstEnableStartsFromTheOldestBufferedReport) {
  for (const bool interrogation : {false, true}) {
    SCOPED_TRACE(interrogation);
    Visitor client(*this);
    Count(1, 4);
    // Writing back the values just read must not count as a change, or the four buffered reports
    // would be lost before the enable in the same request.
    std::vector<std::pair<std::string, Value>> settings = {{"LLN0$BR$b$TrgOps", client.Read("LLN0$BR$b$TrgOps")},
                                                           {"LLN0$BR$b$IntgPd", client.Read("LLN0$BR$b$IntgPd")},
                                                           {"LLN0$BR$b$RptEna", kYes}};
    if (interrogation) settings.push_back({"LLN0$BR$b$GI", kYes});
    EXPECT_THAT(client.Write(settings), testing::Each(std::nullopt));
    std::vector<std::string> expected = {"0={1}", "0={2}", "0={3}", "0={4}"};
    if (interrogation) expected.push_back("0={4}1={0}2={false}3=0.000000");
    EXPECT_THAT(client.Reports(), testing::ElementsAreArray(expected));
    // Leaves the block disabled and its buffer empty for the second round. A still stands at 4
    // then, so counting from 1 is a change again.
    client.Write("LLN0$BR$b$RptEna", kNo);
    client.Write("LLN0$BR$b$PurgeBuf", kYes);
  }
}

TEST_F(ServerTest, OnlyAChangedSettingEmptiesTheBuffer) {
  Visitor client(*this);
  Count(1, 1);
  // Marks the place after the first report. Writing it back later resumes behind it, so 2 is sent
  // and 1 is not.
  const Value position = client.Read("LLN0$BR$b$EntryID");
  Count(2, 2);
  for (const std::string field : {"RptID", "DatSet", "BufTm", "TrgOps", "IntgPd"}) {
    EXPECT_FALSE(client.Write("LLN0$BR$b$" + field, client.Read("LLN0$BR$b$" + field)));
  }
  // Refused writes must leave the buffer alone too, which the position still being accepted
  // afterwards confirms.
  EXPECT_EQ(client.Write("LLN0$BR$b$DatSet", Value::Visible("IEDLD/LLN0$No")), kInvalidValue);
  EXPECT_EQ(client.Write("LLN0$BR$b$BufTm", kYes), kWrongType);
  EXPECT_EQ(client.Write("LLN0$BR$b$SqNum", Value::Unsigned(0)), kDenied);
  EXPECT_FALSE(client.Write("LLN0$BR$b$EntryID", position));
  client.Write("LLN0$BR$b$RptEna", kYes);
  EXPECT_THAT(client.Reports(), ElementsAre("0={2}"));

  client.Write("LLN0$BR$b$RptEna", kNo);
  // A buffer time that really differs empties the buffer, so the remembered position no longer
  // exists and is refused.
  client.Write("LLN0$BR$b$BufTm", Value::Unsigned(5));
  EXPECT_EQ(client.Write("LLN0$BR$b$EntryID", position), kInvalidValue);
  client.Write("LLN0$BR$b$DatSet", Value::Visible(""));
  EXPECT_EQ(client.Write("LLN0$BR$b$RptEna", kYes), kInvalidValue);
}

TEST_F(ServerTest, ABufferedBlockIsKeptForItsOwnersAddress) {
  Visitor other(*this, "other");
  {
    Visitor owner(*this);
    for (const std::string block : {"LLN0$BR$b", "LLN0$RP$u"}) {
      owner.Write(block + "$RptEna", kYes);
      EXPECT_EQ(other.Write(block + "$RptEna", kNo), kTemporarilyUnavailable);
    }
  }
  // Losing the owner's connection disables both blocks. The unbuffered one is free at once, the
  // buffered one stays reserved.
  EXPECT_EQ(other.Read("LLN0$BR$b$RptEna"), kNo);
  EXPECT_FALSE(other.Write("LLN0$RP$u$RptEna", kYes));
  Advance(9999);
  EXPECT_EQ(other.Write("LLN0$BR$b$RptEna", kYes), kTemporarilyUnavailable);
  // This new connection has the owner's address and is let in. It closes at the end of the
  // statement, and the 20 s it asked for run from there: refused at 19,999 ms, free at 20,000 ms.
  EXPECT_FALSE(Visitor(*this).Write("LLN0$BR$b$ResvTms", Value::Integer(20)));
  Advance(19'999);
  EXPECT_EQ(other.Write("LLN0$BR$b$RptEna", kYes), kTemporarilyUnavailable);
  Advance(1);
  EXPECT_FALSE(other.Write("LLN0$BR$b$RptEna", kYes));
}

TEST_F(ServerTest, ASelectionBelongsToOneConnectionAndEnds) {
  Visitor client(*this);
  {
    // Both visitors have the same address, so the refusals show that a selection is tied to the
    // connection. It ends with this scope, or the first SBOw in the loop below would fail.
    Visitor other(*this);
    EXPECT_EQ(other.Control("SBOw"), -1);
    EXPECT_EQ(other.Control("SBOw"), 19);
    for (const char* service : {"SBOw", "Oper", "Cancel"}) EXPECT_EQ(client.Control(service), 27);
  }
  // Three ways to lose a selection: cancelling it, operating with a value other than the selected
  // one, and letting 2000 ms pass. After any of them Oper gets 18, the answer to operating without
  // a selection.
  const std::function<void()> kEndings[] = {[&] { EXPECT_EQ(client.Control("Cancel"), -1); },
                                            [&] { EXPECT_EQ(client.Control("Oper", false), 26); },
                                            [&] { Advance(2000); }};
  for (const auto& end_selection : kEndings) {
    EXPECT_EQ(client.Control("SBOw"), -1);
    end_selection();
    EXPECT_EQ(client.Control("Oper"), 18);
  }
  EXPECT_EQ(client.Read("GGIO1$CO$Pos$SBO").content(), "");
  // A time just one millisecond ahead of the station's clock is refused as a value, while the zero
  // time that Control sends is accepted.
  EXPECT_EQ(client.Write("GGIO1$CO$Pos$SBOw", Value::Structure({kYes, Value::UtcTime(clock.UtcMs() + 1)})),
            kInvalidValue);
  EXPECT_EQ(operates, 0);
}

TEST_F(ServerTest, AnOperateKeepsTheObjectBusyBeyondItsConnection) {
  Visitor client(*this);
  {
    Visitor other(*this);
    other.Control("SBOw");
    EXPECT_EQ(other.Control("Oper"), -1);
    EXPECT_EQ(other.Control("Oper"), 12);
  }
  // The operation outlives the connection that started it, so another client is refused with the
  // same cause until Finish.
  EXPECT_EQ(client.Control("SBOw"), 12);
  Finish();
  // The end of the operation is not reported to a client that did not start it.
  EXPECT_THAT(client.Informed(), IsEmpty());
  EXPECT_EQ(client.Control("SBOw"), -1);
  EXPECT_EQ(operates, 1);
}

}  // namespace
}  // namespace quorin::iec61850
