#include <gmock/gmock.h>

#include "quorin/json.hpp"

#include "quorin/iec10x/publisher_events.hpp"

namespace quorin::publisher {
namespace {

using ::testing::ElementsAre;

// Object 1 is a single point, object 2 a single command.
Station MakeStation() {
  quorin::Json node;
  for (const char* key : {"enable", "alias", "protocol", "cache_key", "cache_size", "asdu_size", "cot_size", "ioa_size",
                          "time_sync", "message_size"}) {
    node.put(key, "1");
  }
  Station station(node, {.log_prefix = "TEST"});
  for (const auto& [ioa, type] : {std::pair(1, 1), std::pair(2, 45)}) {
    Signal& signal = station.signals[{7, ioa}];
    signal.common_address = 7;
    signal.object_address = ioa;
    signal.asdu_type = static_cast<std::uint8_t>(type);
  }
  return station;
}

InformationObject Object(int ioa, int cause, int type = 1) {
  InformationObject object(1, static_cast<AsduType>(type));
  object.ioa = static_cast<std::uint32_t>(ioa);
  object.cause = static_cast<std::uint8_t>(cause);
  return object;
}

// "cause:address,address" for each ASDU.
std::vector<std::string> Packed(std::vector<InformationObject> objects, int room = 240) {
  std::vector<std::string> texts;
  for (const Asdu& asdu : Pack(MakeStation(), std::move(objects), room)) {
    std::string& text = texts.emplace_back(std::to_string(asdu.cause));
    for (const auto& object : asdu.objects)
      text += (&object == &asdu.objects[0] ? ":" : ",") + std::to_string(object.ioa);
  }
  return texts;
}

TEST(Pack, GroupsByCauseButKeepsTheOrderOfEachAddress) {
  EXPECT_THAT(Packed({Object(1, 3), Object(2, 11), Object(2, 3), Object(3, 3), Object(1, 11), Object(1, 3)}),
              ElementsAre("3:1,3", "11:2,1", "3:2,1"));
}

TEST(Pack, KeepsToTheRoomAndTheCountField) {
  EXPECT_THAT(Packed({Object(1, 3), Object(2, 3), Object(3, 3)}, 5), ElementsAre("3:1,2", "3:3"));
  EXPECT_THAT(Packed({Object(1, 3), Object(9, 3, 17), Object(2, 3)}, -9), ElementsAre("3:1", "3:2"));
  EXPECT_EQ(Packed(std::vector(128, Object(1, 3)), 1000).back(), "3:1");
  EXPECT_THAT(Packed({Object(1, 7, 45), Object(2, 7, 45)}), ElementsAre("7:1", "7:2"));
}

TEST(EventIntake, PassesAnInterrogatedValueOnlyWhenItDiffers) {
  const Station station = MakeStation();
  EventIntake intake(station, *station.Find({7, 1}));
  for (const auto& [text, stored] : std::vector<std::pair<std::string, std::string>>{
           {"1,1700000000000,asdu=9,ioa=9", "1.000000,1700000000000,asdu=7,cot=3,ioa=1,org=0,type=sp"},
           {"1,5,asdu=9,cot=20,ioa=9", ""},
           {"1,1700000000000,cot=20,nt", "1.000000,1700000000000,asdu=7,cot=3,ioa=1,nt,org=0,type=sp"},
           {"2,1700000000000,cmd,cot=7,type=dp", "2.000000,1700000000000,asdu=7,cmd,cot=7,ioa=1,org=0,qu=0,type=dp"}}) {
    const auto event = intake.Convert(text);
    EXPECT_EQ(event ? event->Str() : "", stored);
  }
}

// What the list keeps is read again when it is sent, and must give the object that the record gave.
TEST(EventIntake, KeepsWhatTheListCanGiveBack) {
  const Station station = MakeStation();
  EventIntake intake(station, *station.Find({7, 1}));
  for (const char* text : {"1,-5,cot=3", "1,61000,cot=3", "1,1700000000123,cot=3,iv"}) {
    const auto stored = intake.Convert(text);
    ASSERT_TRUE(stored) << text;
    const auto direct = ReadEvent(station, std::string(text) + ",asdu=7,ioa=1", true);
    const auto listed = ReadEvent(station, stored->Str(), true);
    ASSERT_TRUE(direct && listed) << text << " kept as " << stored->Str();
    EXPECT_EQ(listed->object.Create(), direct->object.Create()) << text;
  }
}

TEST(CauseFilter, SeparatesValuesFromCommandAnswers) {
  const Station station = MakeStation();
  const auto passed = [&](const std::string& ioa) {
    std::vector<int> causes;
    for (const int cause : {0, 1, 3, 6, 7, 10, 11, 20}) {
      const auto event = ReadEvent(station, "1,1,asdu=7,ioa=" + ioa + ",cot=" + std::to_string(cause), true);
      if (event && PassesCauseFilter(station, *event)) causes.push_back(event->object.cause);
    }
    return causes;
  };
  EXPECT_THAT(passed("1"), ElementsAre(3, 1, 3, 11, 20));
  EXPECT_THAT(passed("2"), ElementsAre(1, 6, 7, 10, 11));
  EXPECT_THAT(passed("3"), ElementsAre());
}

}  // namespace
}  // namespace quorin::publisher
