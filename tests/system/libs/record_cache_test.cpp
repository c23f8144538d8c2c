#include "quorin/record_cache.hpp"
#include "loop_test.hpp"

namespace quorin {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

using RecordCacheTest = LoopTest;

RedisRecord Reading(double value, std::uint64_t time, std::initializer_list<const char*> flags) {
  RedisRecord record{value, time};
  for (const char* flag : flags) record.Set(flag);
  return record;
}

// The cache keeps what it sends from one call to the next: a long text, a deep list or a publication must leave
// nothing behind in the calls that follow.
TEST_F(RecordCacheTest, EachCallSendsItsOwnKeyTextAndDepth) {
  RecordCache cache(client);
  Watch("*");
  const std::string long_key = "device/with/a/rather/long/name/out";
  const RedisRecord long_record = [] {
    RedisRecord record = Reading(-1234567.125, 1'700'000'000'123, {"iv", "nt"});
    record.Set("error", std::string(300, 'x') + ",y");
    record.Set("cot", 3);
    return record;
  }();
  for (int value = 1; value <= 12; ++value) cache.Set(long_key, Reading(value, 2, {}), 12, false);
  cache.Set(long_key, long_record, 3, true);
  cache.Set("p", Reading(7, 1, {"iv"}), 1, true);
  cache.Set("q", "5,0", 2, false);
  cache.Set("q", "6,0,nt", 2, true);
  cache.Set("q", "7,0", 2, true);
  cache.Set("r", Reading(8, 0, {}), 0, true);
  cache.Set("s", Reading(9, 0, {}), 0, false);
  cache.Set("p", Reading(10, 3, {}), 1, false);

  const auto list = [&](const std::string& key) {
    std::vector<std::string> texts;
    for (const redis::Message& element : client.Exec("LRANGE", key, 0, -1).elements) texts.push_back(element.text);
    return texts;
  };
  EXPECT_THAT(list(long_key), ElementsAre(long_record.Str(), "12.000000,2", "11.000000,2"));
  EXPECT_THAT(list("p"), ElementsAre("10.000000,3"));
  EXPECT_THAT(list("q"), ElementsAre("7,0", "6,0,nt"));
  EXPECT_FALSE(cache.Exists("r"));
  EXPECT_FALSE(cache.Exists("s"));
  EXPECT_THAT(TakeSeen(5),
              ElementsAreArray({long_key + " " + long_record.Str(), std::string("p 7.000000,1,iv"),
                                std::string("q 6,0,nt"), std::string("q 7,0"), std::string("r 8.000000,0")}));

  // The copy is of the records, also of those that went to no list.
  EXPECT_EQ(cache.Get(long_key, false).Str(), long_record.Str());
  EXPECT_EQ(cache.Get("s", false).Str(), "9.000000,0");
}

}  // namespace
}  // namespace quorin
