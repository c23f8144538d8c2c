#include "event_record.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>

#include "quorin/redis_record.hpp"

namespace quorinDNP3 {
namespace {

using quorin::RedisRecord;

// What the outstation would take from the record as the gateway's parser reads it.
std::optional<EventRecord> AsTheParserReadsIt(const std::string& text) {
  const std::optional<RedisRecord> record = RedisRecord::TryParse(text);
  if (!record) return std::nullopt;
  return EventRecord{record->value, record->timestamp, record->Exists(RedisRecord::Flag::nt),
                     record->Exists(RedisRecord::Flag::sb), record->Exists(RedisRecord::Flag::ov)};
}

// Equal bit for bit, so that -0 and 0 differ and a NaN equals a NaN.
bool Same(const std::optional<EventRecord>& a, const std::optional<EventRecord>& b) {
  if (!a || !b) return !a && !b;
  return std::memcmp(&a->value, &b->value, sizeof(double)) == 0 && a->timestamp == b->timestamp &&
         a->not_topical == b->not_topical && a->substituted == b->substituted && a->overflow == b->overflow;
}

TEST(EventRecord, IsReadAsTheRecordParserReadsIt) {
  const char* const texts[] = {
      // Plain ones, as nearly all are.
      "1,0",
      "-1,0",
      "0,0",
      "-0,0",
      "17.5,1700000000123",
      "-0.000001,5",
      "3.14159265358979,1",
      "0.1,2",
      "0.3,2",
      "123456789012345,9",
      "999999999999999,9",
      "1.000000,1700000000000,cot=3",
      "5,6,nt",
      "5,6,nt=1,ov,sb=",
      "5,6,cot=3,iv,ov,sb,type=float",
      "5,6,ntx,xnt,n,t,o",
      "5,6,ov=",
      "5,6,",
      "5,6,,",
      "5,6,=nt",
      "5",
      "-5",
      "7.25",
      "007,0008",
      "1,0,nt,nt",
      // What the plain reading leaves to the parser: it must come out the same.
      "1234567890123456,0",
      "0.1234567890123456,0",
      "1e3,0",
      "1E-2,0",
      "+1,0",
      " 1,0",
      "1 ,0",
      "1.,0",
      ".5,0",
      "-.5,0",
      "0x10,0",
      "inf,0",
      "-inf,0",
      "nan,0",
      "NaN,5,nt",
      "1e400,0",
      "1e-400,0",
      "2.2250738585072011e-308,0",
      "1,-5",
      "1,+5",
      "1, 5",
      "1,5 ",
      "1,12345678901234567890",
      "1,99999999999999999999999",
      "1,0x10",
      "1abc,0",
      "1,2abc,ov",
      "12,3.5",
      "12,1e3",
      // No records at all.
      "",
      ",",
      ",0",
      "1,",
      "-",
      "-,0",
      ".",
      "abc",
      "no record",
      "nt",
      ",,",
      "1,,nt",
      "\t1,0",
  };
  for (const char* text : texts) {
    EXPECT_TRUE(Same(ReadEventRecord(text), AsTheParserReadsIt(text))) << '"' << text << '"';
  }
  EXPECT_FALSE(ReadEventRecord("no record"));
  EXPECT_EQ(ReadEventRecord("5,6,cot=3,nt,ov"), (EventRecord{5, 6, true, false, true}));
  EXPECT_EQ(ReadEventRecord("-12.375,1700000000123,sb")->value, -12.375);
}

// Every decimal of a few digits, against the parser: a rounding slip in the last bit would show here.
TEST(EventRecord, RoundsEveryShortDecimalAsTheParserDoes) {
  for (int whole = -1000; whole <= 1000; whole += 7) {
    for (int decimals = 0; decimals < 1000; decimals += 3) {
      for (const char* format : {"%d.%03d,1", "%d.%d,1"}) {
        char text[32];
        std::snprintf(text, sizeof text, format, whole, decimals);
        ASSERT_TRUE(Same(ReadEventRecord(text), AsTheParserReadsIt(text))) << text;
      }
    }
  }
}

}  // namespace
}  // namespace quorinDNP3
