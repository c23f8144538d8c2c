/*
 * Checks how a publisher turns event records into stored texts, protocol objects and packed ASDUs.
 * Hand-built stations with one common address feed most tests, while the signal lookup test builds
 * its station from JSON. A record text goes through EventIntake::Convert, which yields the text to
 * store, and ReadEvent turns such a text into an object that PassesCauseFilter judges and Pack
 * groups. An intake remembers its last record, so the order of cases matters wherever one intake
 * serves several of them.
 */
#include <gmock/gmock.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <sstream>
#include <tuple>

#include "quorin/json.hpp"

#include "quorin/iec10x/publisher_events.hpp"

namespace quorin::publisher {
namespace {

using ::testing::ElementsAre;

// Time tags carry local time.
void UseUtc() {
  // The value is overwritten even if the environment already has one, so the expected time octets
  // do not depend on the machine. The tzset call makes the C library take up the new zone before a
  // time is converted.
  setenv("TZ", "UTC0", 1);
  tzset();
}

// By default object 1 is a single point, object 2 a single command.
Station MakeStation(std::initializer_list<std::pair<int, int>> objects = {{1, 1}, {2, 45}}) {
  // Each setting gets the text "1". That makes object addresses one octet wide, so a single point
  // at address 1 with value 1 encodes as the two octets 0101.
  quorin::Json node;
  for (const char* key : {"enable", "alias", "protocol", "cache_key", "cache_size", "asdu_size", "cot_size", "ioa_size",
                          "time_sync", "message_size"}) {
    node.put(key, "1");
  }
  Station station(node, {.log_prefix = "TEST"});
  std::vector<SignalTable::value_type> signals;
  for (const auto& [ioa, type] : objects) {
    // The reference lives only for this turn, because the next emplace_back may move the elements.
    // The address goes in twice, as the table's key and inside the signal, and the two must agree.
    Signal& signal = signals.emplace_back(Address(7, ioa), Signal()).second;
    signal.common_address = 7;
    signal.object_address = ioa;
    signal.asdu_type = static_cast<std::uint8_t>(type);
  }
  // The table is built from the complete list in one step, and the vector is not used after the
  // move.
  station.signals = SignalTable(std::move(signals));
  return station;
}

// Only address, cause and type are set, since the packing tests look at nothing else. A type other
// than 1 is passed to get a command or an object that Pack leaves out.
InformationObject Object(int ioa, int cause, int type = 1) {
  InformationObject object(1, static_cast<AsduType>(type));
  object.ioa = static_cast<std::uint32_t>(ioa);
  object.cause = static_cast<std::uint8_t>(cause);
  return object;
}

// "cause:address,address" for each ASDU.
std::vector<std::string> Packed(std::vector<InformationObject> objects, int room = 240) {
  // One text stands for one ASDU, so the number of texts also shows where Pack began a new one.
  // The first object is told by its address in memory and gets the colon; the later ones get
  // commas.
  std::vector<std::string> texts;
  for (const Asdu& asdu : Pack(MakeStation(), std::move(objects), room)) {
    std::string& text = texts.emplace_back(std::to_string(asdu.cause));
    for (const auto& object : asdu.objects)
      text += (&object == &asdu.objects[0] ? ":" : ",") + std::to_string(object.ioa);
  }
  return texts;
}

// Pack may move an object forward into an earlier ASDU of its cause, but not past an earlier
// object of the same address. In the first list 3 with cause 3 joins the first ASDU, as nothing of
// address 3 came before it. Object 2 with cause 3 may not, because its cause 11 is in the second
// ASDU, so a third is opened. The last object 1 follows its own cause 11 into that third ASDU.
TEST(Pack, GroupsByCauseButKeepsTheOrderOfEachAddress) {
  EXPECT_THAT(Packed({Object(1, 3), Object(2, 11), Object(2, 3), Object(3, 3), Object(1, 11), Object(1, 3)}),
              ElementsAre("3:1,3", "11:2,1", "3:2,1"));
  // An object that cannot be sent holds no place in its address's order.
  EXPECT_THAT(Packed({Object(1, 3), Object(1, 11), Object(1, 3, 17), Object(1, 3)}), ElementsAre("3:1", "11:1", "3:1"));
}

TEST(Pack, KeepsToTheRoomAndTheCountField) {
  // A single point takes two octets here, so a room of 5 holds two of them and the third opens a
  // new ASDU.
  EXPECT_THAT(Packed({Object(1, 3), Object(2, 3), Object(3, 3)}, 5), ElementsAre("3:1,2", "3:3"));
  // Even a negative room lets one object into each ASDU, so nothing sendable is lost or held back.
  // The object of type 17 is left out altogether.
  EXPECT_THAT(Packed({Object(1, 3), Object(9, 3, 17), Object(2, 3)}, -9), ElementsAre("3:1", "3:2"));
  // With 256 octets of objects in a room of 1000, the limit here is the count field, whose seven
  // bits reach 127. The 128th object therefore stands alone in the last ASDU.
  EXPECT_EQ(Packed(std::vector(128, Object(1, 3)), 1000).back(), "3:1");
  // Commands go one to an ASDU, although cause and type match and there is room for both.
  EXPECT_THAT(Packed({Object(1, 7, 45), Object(2, 7, 45)}), ElementsAre("7:1", "7:2"));
}

TEST(EventIntake, PassesAnInterrogatedValueOnlyWhenItDiffers) {
  const Station station = MakeStation();
  // One intake serves all the records below in turn, so each is compared with what the earlier
  // ones left behind.
  EventIntake intake(station, *station.Find({7, 1}));
  // The address in a record gives way to that of the signal, so asdu=9 and ioa=9 come out as 7 and
  // 1. The second record, an interrogation answer with cause 20, repeats value 1 and is dropped
  // although its time differs. The third carries the new flag nt, so it passes, and is stored with
  // cause 3 instead of 20.
  for (const auto& [text, stored] : std::vector<std::pair<std::string, std::string>>{
           {"1,1700000000000,asdu=9,ioa=9", "1.000000,1700000000000,asdu=7,cot=3,ioa=1,org=0,type=sp"},
           {"1,5,asdu=9,cot=20,ioa=9", ""},
           {"1,1700000000000,cot=20,nt", "1.000000,1700000000000,asdu=7,cot=3,ioa=1,nt,org=0,type=sp"},
           {"2,1700000000000,cmd,cot=7,type=dp", "2.000000,1700000000000,asdu=7,cmd,cot=7,ioa=1,org=0,qu=0,type=dp"}}) {
    // The string is fresh for each record, so it is still empty when Convert drops one, and the
    // empty expected text stands for that.
    std::string event;
    intake.Convert(text, event);
    EXPECT_EQ(event, stored);
  }
}

// What the list keeps is read again when it is sent, and must give the object that the record gave.
TEST(EventIntake, KeepsWhatTheListCanGiveBack) {
  const Station station = MakeStation();
  EventIntake intake(station, *station.Find({7, 1}));
  for (const char* text : {"1,-5,cot=3", "1,61000,cot=3", "1,1700000000123,cot=3,iv"}) {
    std::string stored;
    // A failed conversion must end the test here, since the stored text is read back below.
    ASSERT_TRUE(intake.Convert(text, stored)) << text;
    // The intake takes the address from its signal, but ReadEvent finds the signal through the
    // text, so asdu and ioa are added to the raw record. Without them it would return nothing.
    const auto direct = ReadEvent(station, std::string(text) + ",asdu=7,ioa=1", true);
    const auto listed = ReadEvent(station, stored, true);
    // Both results are dereferenced next, so this check has to stop the test rather than only
    // report.
    ASSERT_TRUE(direct && listed) << text << " kept as " << stored;
    // The comparison is made on the encoded octets, because the two texts themselves may differ,
    // for instance in how the number is written.
    EXPECT_EQ(listed->object.Create(), direct->object.Create()) << text;
  }
}

TEST(CauseFilter, SeparatesValuesFromCommandAnswers) {
  const Station station = MakeStation();
  // The lambda returns the causes as they stand in the objects, not as they were written in the
  // text, so a default put in by ReadEvent becomes visible.
  const auto passed = [&](const std::string& ioa) {
    std::vector<int> causes;
    for (const int cause : {0, 1, 3, 6, 7, 10, 11, 20}) {
      const auto event = ReadEvent(station, "1,1,asdu=7,ioa=" + ioa + ",cot=" + std::to_string(cause), true);
      // ReadEvent returns nothing for an address without a signal, so the event is tested before
      // the filter sees it.
      if (event && PassesCauseFilter(station, *event)) causes.push_back(event->object.cause);
    }
    return causes;
  };
  // The first 3 comes from cot=0, which is read as the default cause 3. Causes 6, 7 and 10 belong
  // to command answers and are held back for a monitored point.
  EXPECT_THAT(passed("1"), ElementsAre(3, 1, 3, 11, 20));
  // For the command object the default 3 is stopped, and so is 20, while 1 and 11 pass for both
  // kinds of object.
  EXPECT_THAT(passed("2"), ElementsAre(1, 6, 7, 10, 11));
  // Address 3 is not in the station, so no event ever reaches the filter.
  EXPECT_THAT(passed("3"), ElementsAre());
}

// A station read from its configuration, as the programs read theirs.
struct ReadStation : Station {
  // The base constructor takes the general settings only; the signals need this second step before
  // the table can be searched.
  explicit ReadStation(const quorin::Json& node) : Station(node, {.log_prefix = "TEST"}) { ReadSignals(node); }
};

ReadStation StationOf(const std::string& signals) {
  // The address sizes are wide enough for the test's largest object address: 70000 needs three
  // octets. The signals are placed as text between the brackets, so an empty string gives an empty
  // array.
  const std::string text = R"({"enable": true, "alias": "a", "protocol": "p", "cache_key": "k", "cache_size": 1,
    "asdu_size": 2, "cot_size": 1, "ioa_size": 3, "time_sync": true, "message_size": 255, "signals": [)" +
                           signals + "]}";
  const quorin::Json node = quorin::ParseJson(text);
  return ReadStation(node);
}

// The topic serves as a label, by which the tests tell which of several entries a lookup returned.
std::string SignalText(int common_address, int ioa, const std::string& topic, bool enable = true) {
  return R"({"enable": )" + std::string(enable ? "true" : "false") + R"(, "common_address": )" +
         std::to_string(common_address) + R"(, "info_address": )" + std::to_string(ioa) +
         R"(, "data_type": 36, "input_topic": ")" + topic + R"(", "output_topic": "o"})";
}

// Signals come in any order; the table is searched by address, and the first of one address is the one served.
TEST(Station, FindsEachSignalByAddressAndKeepsTheFirstOfOneAddress) {
  // The list is out of order on purpose. It holds the address 2/5 twice, and 2/1 belongs to a
  // signal that is not enabled.
  const ReadStation station =
      StationOf(SignalText(9, 300, "late") + "," + SignalText(2, 5, "first") + "," + SignalText(2, 5, "second") + "," +
                SignalText(2, 1, "off", false) + "," + SignalText(2, 70000, "high") + "," + SignalText(9, 4, "low"));
  // Four of six remain: the second 2/5 and the disabled 2/1 do not enter the table.
  ASSERT_EQ(station.signals.size(), 4u);
  std::vector<std::string> topics;
  for (const auto& [address, signal] : station.signals) topics.push_back(signal.input_topic);
  // The order is by common address first, then by object address: 2/5, 2/70000, 9/4, 9/300. Two
  // entries of one address must keep their order from the configuration, or "second" could be the
  // one that stays.
  EXPECT_THAT(topics, ElementsAre("first", "high", "low", "late"));

  EXPECT_EQ(station.Find({2, 5})->input_topic, "first");
  EXPECT_EQ(station.Find({9, 300})->input_topic, "late");
  // The misses probe different places: a disabled signal, a common address between two present
  // ones, and an object address between 4 and 300 of station address 9.
  EXPECT_EQ(station.Find({2, 1}), nullptr);
  EXPECT_EQ(station.Find({5, 300}), nullptr);
  EXPECT_EQ(station.Find({9, 5}), nullptr);
  EXPECT_EQ(station.signals.at({2, 70000}).input_topic, "high");
  // Find reports a miss with a null pointer, whereas at throws, so callers choose according to
  // whether absence is expected.
  EXPECT_THROW(station.signals.at({2, 6}), std::out_of_range);

  // Present are 2 and 9; the absent ones lie below, between and above them, where a search in a
  // sorted table can go wrong at its ends.
  for (const auto& [common_address, has] :
       {std::pair(2u, true), std::pair(9u, true), std::pair(1u, false), std::pair(3u, false), std::pair(10u, false)}) {
    EXPECT_EQ(station.HasCommonAddress(common_address), has) << common_address;
  }
  EXPECT_TRUE(StationOf("").signals.empty());
  // Address 0 must not be found in an empty table either.
  EXPECT_FALSE(StationOf("").HasCommonAddress(0));
}

// A record converts as it always has, whether its text is read in place or parsed: the expected texts are those that
// the parser gave. Each object has its intake, which drops an interrogation answer that repeats its last record.
TEST(EventIntake, StoresTheTextsThatItAlwaysHas) {
  UseUtc();
  // A single point, a float with time, a counter with time, one typed by its records, a double command, a setpoint.
  Station station = MakeStation({{1, 1}, {3, 36}, {5, 37}, {10, 0}, {11, 46}, {12, 50}});
  station.dialect.untyped_commands = true;
  // An intake is made at the first record of its object and then kept, which carries the last
  // record from one case to the next. The map never moves its elements, so the references taken
  // below stay valid.
  std::map<int, EventIntake> intakes;
  const auto stored = [&](int ioa, const std::string& text) -> std::string {
    EventIntake& intake = intakes.try_emplace(ioa, station, *station.Find({7, ioa})).first->second;
    // Unreadable records make Convert throw. The message becomes the result, so that stored,
    // dropped and rejected records can share one table of expected texts. "stod" and "stoll" are
    // the messages of the standard library in use.
    try {
      std::string stored;
      return intake.Convert(text, stored) ? stored : "dropped";
    } catch (const std::exception& error) {
      return error.what();
    }
  };
  // The cases run in order and depend on it. For object 3, -2.25 with iv and nt is stored, so the
  // same with cause 20 is dropped; without iv it differs and passes once. Object 1 has its own
  // intake and lets that value through. NaN is unequal to itself, so its repetition is not
  // dropped. Of a repeated key the last counts: cot=20,cot=6 gives 6. A sequence number wraps at
  // 256, so 300 becomes 44. A bad ioa still throws, although the signal's address replaces it.
  const std::tuple<int, const char*, const char*> cases[] = {
      {1, "1,1700000000000", "1.000000,1700000000000,asdu=7,cot=3,ioa=1,org=0,type=sp"},
      {3, "1.5,1700000000123,cot=3", "1.500000,1700000000123,asdu=7,cot=3,ioa=3,org=0,type=float"},
      {3, "-2.25,1700000000000,iv,nt", "-2.250000,1700000000000,asdu=7,cot=3,ioa=3,iv,nt,org=0,type=float"},
      {3, "-2.25,1700000000000,cot=20,nt,iv", "dropped"},
      {3, "-2.25,1700000000000,cot=20,nt", "-2.250000,1700000000000,asdu=7,cot=3,ioa=3,nt,org=0,type=float"},
      {3, "-2.25,1700000000000,cot=20,nt", "dropped"},
      {1, "-2.25,1700000000000,cot=20,nt", "-2.250000,1700000000000,asdu=7,cot=3,ioa=1,nt,org=0,type=sp"},
      {3, "nan,1700000000000", "nan,1700000000000,asdu=7,cot=3,ioa=3,org=0,type=float"},
      {3, "nan,1700000000000,cot=20", "nan,1700000000000,asdu=7,cot=3,ioa=3,org=0,type=float"},
      {3, "1e3,1700000000000", "1000.000000,1700000000000,asdu=7,cot=3,ioa=3,org=0,type=float"},
      {3, " 5,1700000000000", "5.000000,1700000000000,asdu=7,cot=3,ioa=3,org=0,type=float"},
      {3, "5 ,1700000000000", "5.000000,1700000000000,asdu=7,cot=3,ioa=3,org=0,type=float"},
      {3, "0x10,+1700000000000", "16.000000,1700000000000,asdu=7,cot=3,ioa=3,org=0,type=float"},
      {3, "4.9e-324,1700000000000", "stod"},
      {3, "1e400,1700000000000", "stod"},
      {3, "2.2250738585072014e-308,1700000000000", "0.000000,1700000000000,asdu=7,cot=3,ioa=3,org=0,type=float"},
      {3, "-0,1700000000000", "-0.000000,1700000000000,asdu=7,cot=3,ioa=3,org=0,type=float"},
      {3, "0e5,1700000000000", "0.000000,1700000000000,asdu=7,cot=3,ioa=3,org=0,type=float"},
      {3, "1.0000005,1700000000000", "1.000001,1700000000000,asdu=7,cot=3,ioa=3,org=0,type=float"},
      {3, "123456789012345678901234567890,1700000000000",
       "123456789012345677877719597056.000000,1700000000000,asdu=7,cot=3,ioa=3,org=0,type=float"},
      {3, "1,-5", "1.000000,1,asdu=7,cot=3,ioa=3,org=0,type=float"},
      {3, "1,61000", "1.000000,61000,asdu=7,cot=3,ioa=3,org=0,type=float"},
      {3, "1,4102444800000", "1.000000,4102444800000,asdu=7,cot=3,ioa=3,org=0,type=float"},
      {3, "abc,1", "stod"},
      {3, "", "stod"},
      {3, "1,", "stoll"},
      {3, "1,99999999999999999999", "stoll"},
      {3, "1,1700000000000,cot=64", "invalid cot"},
      {3, "1,1700000000000,cot=-1", "invalid cot"},
      {3, "1,1700000000000,cot=abc", "invalid cot"},
      {3, "1,1700000000000,cot", "invalid cot"},
      {3, "1,1700000000000,cot=3\t", "invalid cot"},
      {3, "1,1700000000000,cot=+3", "1.000000,1700000000000,asdu=7,cot=3,ioa=3,org=0,type=float"},
      {3, "1,1700000000000,cot=03,cot=20", "dropped"},
      {3, "1,1700000000000,cot=20,cot=6", "1.000000,1700000000000,asdu=7,cot=6,ioa=3,org=0,type=float"},
      {3, "1,1700000000000,cot=10,cotn", "1.000000,1700000000000,asdu=7,cot=10,cotn,ioa=3,org=0,type=float"},
      {3, "1,1700000000000,ioa=5,asdu=9,org=3", "1.000000,1700000000000,asdu=7,cot=3,ioa=3,org=3,type=float"},
      {3, "1,1700000000000,org=-3", "1.000000,1700000000000,asdu=7,cot=3,ioa=3,org=-3,type=float"},
      {3, "1,1700000000000,org=x", "bad lexical cast: source type value could not be interpreted as target"},
      {3, "1,1700000000000,ioa=99999999999", "bad lexical cast: source type value could not be interpreted as target"},
      {3, "1,1700000000000,asdu=-1", "1.000000,1700000000000,asdu=7,cot=3,ioa=3,org=0,type=float"},
      {3, "1,1700000000000,ov,bl,sb,t,se,cy,ca",
       "1.000000,1700000000000,asdu=7,bl,ca,cot=3,cy,ioa=3,org=0,ov,sb,se,t,type=float"},
      {1, "1,1700000000000,er,nt=,iv=1,,x=1=2", "1.000000,1700000000000,asdu=7,cot=3,ioa=1,iv,nt,org=0,type=sp"},
      {3, "1,1700000000000,type=fl\toat,qu=x,sq=300", "1.000000,1700000000000,asdu=7,cot=3,ioa=3,org=0,type=float"},
      {3, "1,1700000000000,a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,u,v,w,x,y,z,aa,bb,cc,dd,ee,ff",
       "1.000000,1700000000000,asdu=7,cot=3,ioa=3,org=0,t,type=float"},
      {5, "-70000.5,1700000000000,sq=31,ca,cy",
       "-70000.500000,1700000000000,asdu=7,ca,cot=3,cy,ioa=5,org=0,sq=31,type=it"},
      {5, "5,1700000000000,sq=300", "5.000000,1700000000000,asdu=7,cot=3,ioa=5,org=0,sq=44,type=it"},
      {5, "5,1700000000000,sq=x", "bad lexical cast: source type value could not be interpreted as target"},
      {10, "2,1700000000000,cmd,type=dp,cot=7", "2.000000,1700000000000,asdu=7,cmd,cot=7,ioa=10,org=0,qu=0,type=dp"},
      {10, "1,1700000000000,type=sca,cmd,qu=3,ql=9,se",
       "1.000000,1700000000000,asdu=7,cmd,cot=3,ioa=10,org=0,ql=9,se,type=sca"},
      {10, "1,1700000000000,type=gi,cmd,qoi=21", "nan,1700000000000,asdu=7,cot=3,ioa=10,org=0,qu=21"},
      {10, "1,1700000000000,type=sync,cmd", "nan,1700000000000,asdu=7,cot=3,ioa=10,org=0"},
      {10, "1,1700000000000,type=bs,cmd", "nan,1700000000000,asdu=7,cot=3,ioa=10,org=0"},
      {10, "1,1700000000000,type=step,cmd,qu=2", "1.000000,1700000000000,asdu=7,cmd,cot=3,ioa=10,org=0,qu=2,type=step"},
      {11, "2,1700000000000,cot=7,qu=2,se", "2.000000,1700000000000,asdu=7,cmd,cot=7,ioa=11,org=0,qu=2,se,type=dp"},
      {11, "2,1700000000000,cot=7,qu=+2", "2.000000,1700000000000,asdu=7,cmd,cot=7,ioa=11,org=0,qu=2,type=dp"},
      {12, "1.25,1700000000000,cot=7,ql=5,se",
       "1.250000,1700000000000,asdu=7,cmd,cot=7,ioa=12,org=0,ql=5,se,type=float"},
  };
  for (const auto& [ioa, text, expected] : cases) EXPECT_EQ(stored(ioa, text), expected) << ioa << ": " << text;
}

// An event list holds what the intakes stored, but also what other programs put there.
TEST(ReadEvent, MakesTheObjectsThatItAlwaysHas) {
  UseUtc();
  // Unlike an intake, ReadEvent keeps nothing between records here, so these cases could stand in
  // another order. Object 10 has type 0 and takes its type from the record.
  Station station = MakeStation({{1, 1}, {3, 36}, {5, 37}, {6, 32}, {8, 34}, {10, 0}, {11, 46}, {12, 50}, {14, 100}});
  station.dialect.untyped_commands = true;
  // The object's address, type, cause and originator, and its octets; or nothing.
  const auto read = [&](const std::string& text, bool synchronised) -> std::string {
    const std::optional<Event> event = ReadEvent(station, text, synchronised);
    // A dash stands for no event at all, which keeps it apart from an object whose encoding fails.
    if (!event) return "-";
    const InformationObject& object = event->object;
    std::ostringstream out;
    // Cause is converted to int because an octet would be printed as a character. The sign between
    // cause and originator is the negative flag: "7-5" is a refused cause 7 from originator 5.
    out << object.common_address << "/" << object.ioa << " " << static_cast<int>(object.type) << " "
        << int{object.cause} << (object.negative ? "-" : "+") << object.originator << " ";
    // Encoding can throw, and the message then takes the place of the octets while address, type
    // and cause are still shown.
    try {
      out << ToHex(object.Create());
    } catch (const std::exception& error) {
      out << error.what();
    }
    return out.str();
  };
  // The columns differ only where there is a time tag: an unsynchronised station sets the top bit
  // of the minute octet. 1700000000000 is 22:13:20 UTC, so minute 13 is 0D, or 8D without
  // synchronisation. Commands without a time tag are the same in both, and so are times that are
  // already invalid, such as 0 and -5. A missing or unknown address, a cause out of range or an
  // unreadable number gives no event; ReadEvent does not throw as Convert does.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      // text, synchronised, not synchronised
      {"1.000000,1700000000000,asdu=7,cot=3,ioa=1,org=0,type=sp", "7/1 1 3+0 0101", "7/1 1 3+0 0101"},
      {"1,1700000000000,asdu=7,ioa=3", "7/3 36 3+0 030000803F00204E0D164E0B17",
       "7/3 36 3+0 030000803F00204E8D164E0B17"},
      {"1,1700000000000,asdu=7,ioa=3,cot=7,cotn,org=5", "7/3 36 7-5 030000803F00204E0D164E0B17",
       "7/3 36 7-5 030000803F00204E8D164E0B17"},
      {"1,1700000000000,asdu=7,ioa=+3,cot=-0", "7/3 36 3+0 030000803F00204E0D164E0B17",
       "7/3 36 3+0 030000803F00204E8D164E0B17"},
      {"1,1700000000000,asdu=07,ioa=3,ioa=4,ioa=3,er", "7/3 36 3+0 030000803FC0204E0D164E0B17",
       "7/3 36 3+0 030000803FC0204E8D164E0B17"},
      {"1,0,asdu=7,ioa=3", "7/3 36 3+0 030000803F0000008000000000", "7/3 36 3+0 030000803F0000008000000000"},
      // Before 2000: the year octet cannot hold them, and they go out invalid.
      {"1,-5,asdu=7,ioa=3", "7/3 36 3+0 030000803F005BEABB177F0C45", "7/3 36 3+0 030000803F005BEABB177F0C45"},
      {"1,61000,asdu=7,ioa=3,cot=20", "7/3 36 20+0 030000803F00E8038100810146",
       "7/3 36 20+0 030000803F00E8038100810146"},
      {"5,1700000000000,asdu=7,ioa=5,sq=3,cy", "7/5 37 3+0 050500000023204E0D164E0B17",
       "7/5 37 3+0 050500000023204E8D164E0B17"},
      {"-3,1700000000000,asdu=7,ioa=6,t", "7/6 32 3+0 06FD00204E0D164E0B17", "7/6 32 3+0 06FD00204E8D164E0B17"},
      {"5,1700000000000,asdu=7,ioa=8,ov,iv", "7/8 34 3+0 08050081204E0D164E0B17", "7/8 34 3+0 08050081204E8D164E0B17"},
      {"2,1700000000000,asdu=7,ioa=10,cmd,type=dp,cot=7", "7/10 46 7+0 0A02", "7/10 46 7+0 0A02"},
      {"2,1700000000000,asdu=7,ioa=10,cot=7", "7/10 0 7+0 std::bad_alloc", "7/10 0 7+0 std::bad_alloc"},
      {"1,1700000000000,asdu=7,ioa=10,cot=7,cmd,type=sync", "7/10 103 7+0 0A204E0D164E0B17",
       "7/10 103 7+0 0A204E8D164E0B17"},
      {"2,1700000000000,asdu=7,ioa=11,cot=7,qu=2", "7/11 46 7+0 0B0A", "7/11 46 7+0 0B0A"},
      {"1,1700000000000,asdu=7,ioa=12,cot=7,ql=5,se", "7/12 50 7+0 0C0000803F85", "7/12 50 7+0 0C0000803F85"},
      {"1,1700000000000,asdu=7,ioa=14,cot=7,qoi=21", "7/14 100 7+0 0E15", "7/14 100 7+0 0E15"},
      {"1,1700000000000,asdu=7", "-", "-"},
      {"1,1700000000000,ioa=3", "-", "-"},
      {"1,1700000000000,asdu=7,ioa=99", "-", "-"},
      {"1,1700000000000,asdu=8,ioa=3", "-", "-"},
      {"1,1700000000000,asdu=7,ioa=3,cot=99", "-", "-"},
      {"1,1700000000000,asdu=x,ioa=3", "-", "-"},
      {"1,1700000000000,asdu=7\t,ioa=3", "-", "-"},
      {"1,x,asdu=7,ioa=3", "-", "-"},
      {"1e400,1,asdu=7,ioa=3", "-", "-"},
      {"", "-", "-"},
  };
  for (const auto& [text, synchronised, unsynchronised] : cases) {
    EXPECT_EQ(read(text, true), synchronised) << text;
    EXPECT_EQ(read(text, false), unsynchronised) << text;
  }
}

}  // namespace
}  // namespace quorin::publisher
