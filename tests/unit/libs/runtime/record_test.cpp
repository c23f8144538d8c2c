#include <gmock/gmock.h>

#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <cmath>

#include "quorin/command_message.hpp"
#include "quorin/record_conventions.hpp"

namespace quorin {
namespace {

TEST(RedisRecord, TextsComeBackInTheirNormalForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"5abc", "5.000000,0"},
      {" -2.5,1700000000000x", "-2.500000,1700000000000"},
      {"4e-7,-1", "0.000000,18446744073709551615"},
      {"-nan,0", "nan,0"},
      {"-inf,0", "-inf,0"},
      {"1,2,z,a=b=c,nt", "1.000000,2,a=b=c,nt,z"},
      {"1,2,x=1,x,y,y=1", "1.000000,2,x,y=1"},
      {"1,2,a,", "1.000000,2,,a"},
  };
  for (const auto& [text, normal] : cases) EXPECT_EQ(RedisRecord::Parse(text).Str(), normal);
  for (const char* text : {"", "abc", "1,", "1,x", "1e999,0"}) EXPECT_FALSE(RedisRecord::TryParse(text)) << text;
}

TEST(RedisRecord, ExtremeValuesAndCommasSurvive) {
  RedisRecord record{-std::numeric_limits<double>::max(), 1};
  record.Set("error", "a,b");
  EXPECT_THAT(record.Str(), testing::EndsWith("858368.000000,1,error=a\tb"));
  const RedisRecord back = RedisRecord::Parse(record.Str());
  EXPECT_EQ(back.value, record.value);
  EXPECT_EQ(back.Get<std::string>("error"), "a,b");
}

TEST(RedisRecord, Attributes) {
  RedisRecord record = RedisRecord::Parse("1,0,qu=2,cot=12a,ioa=-1,type=xyz,lpc");
  record.Set("qu");
  EXPECT_EQ(ReadQualifier(record), 2);
  EXPECT_EQ(ReadCot(record), std::nullopt);
  EXPECT_EQ(ReadCot({}), 0);
  EXPECT_EQ(record.Get<unsigned>("ioa"), 4294967295U);
  EXPECT_THROW(record.Get<int>("cot"), boost::bad_lexical_cast);
  EXPECT_THROW(record.Get<int>("absent"), std::out_of_range);
  EXPECT_EQ(record.GetType(), RedisRecord::Type::NA);

  record.SetType(RedisRecord::Type::BS);
  record.Set(RedisRecord::Flag::lpc, false);
  record.Set("cot", std::uint8_t{7});
  EXPECT_EQ(record.Str(), "1.000000,0,cot=7,ioa=-1,qu=2,type=bs");
  EXPECT_EQ(record.GetType(), RedisRecord::Type::BS);
}

TEST(CommandMessage, OnlyATrailingSuffixLeavesTheTopic) {
  EXPECT_EQ(CommandRequest("dev/breaker/rout").ResultTopic(), "dev/breaker/rin");
  EXPECT_EQ(CommandRequest("dev/breaker/rin").topic, "dev/breaker");
  EXPECT_EQ(CommandRequest("a/router/string").topic, "a/router/string");
}

}  // namespace
}  // namespace quorin
