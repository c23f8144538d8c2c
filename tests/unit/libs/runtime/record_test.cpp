/*
 * Checks how records turn from text into values and back, mostly by comparing against an
 * independent yardstick: std::stod and std::stoll for parsing, printf for writing, and Boost's
 * lexical cast for attribute numbers. RecordText, which reads a plain text in place, is held
 * against RedisRecord::Parse, and must decline the texts it leaves to that parser. Helpers such as
 * Exactly, Read and Reading turn results and errors alike into strings, so one string comparison
 * covers both. The last test covers the topic suffixes of CommandRequest.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <boost/lexical_cast.hpp>
#include <cmath>
#include <cstdio>

#include "quorin/command_message.hpp"
#include "quorin/record_conventions.hpp"
#include "quorin/record_text.hpp"

namespace quorin {
namespace {

TEST(RedisRecord, TextsComeBackInTheirNormalForm) {
  // Input and the text written back. Trailing rubbish after a number is ignored, a missing time is
  // 0, and a time of -1 wraps to the largest 64-bit number. Attributes come out ordered by key,
  // and of two with the same key the later one counts: "x=1,x" leaves a bare x. The comma at the
  // end of "1,2,a," adds an attribute with an empty key, which sorts first.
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
  // A comma promises a time, so "1," is refused although "1" on its own would be read with time 0.
  for (const char* text : {"", "abc", "1,", "1,x", "1e999,0"}) EXPECT_FALSE(RedisRecord::TryParse(text)) << text;
}

// Every bit of a value, where "%f" shows a tiny one as 0.000000.
std::string Exactly(double value) {
  std::array<char, 64> text{};
  // "%a" writes the value in hexadecimal with no rounding, so two results match only if the
  // doubles are the same, the sign of a zero included.
  std::snprintf(text.data(), text.size(), "%a", value);
  return text.data();
}

// The value and the time are read as std::stod and std::stoll read each field on its own, errors included.
TEST(RedisRecord, NumbersAreReadAsTheStandardConversionsReadThem) {
  // Asking the standard conversions at run time, rather than listing results, makes the platform's
  // own library the measure, for instance in whether a subnormal value counts as out of range.
  // Without a comma the time is "0"; with a comma and nothing after it the time is an empty text,
  // which std::stoll refuses as invalid.
  const auto expected = [](const std::string& text) -> std::string {
    const std::string value = text.substr(0, text.find(','));
    const std::string time = text.find(',') == std::string::npos ? "0" : text.substr(text.find(',') + 1);
    try {
      return Exactly(std::stod(value)) + "/" + std::to_string(static_cast<std::uint64_t>(std::stoll(time)));
    } catch (const std::invalid_argument&) {
      return "invalid";
    } catch (const std::out_of_range&) {
      return "out of range";
    }
  };
  // The two exception types are told apart, so throwing the wrong one fails the test just as a
  // wrong number does.
  const auto parsed = [](const std::string& text) -> std::string {
    try {
      const RedisRecord record = RedisRecord::Parse(text);
      return Exactly(record.value) + "/" + std::to_string(record.timestamp);
    } catch (const std::invalid_argument&) {
      return "invalid";
    } catch (const std::out_of_range&) {
      return "out of range";
    }
  };
  // Both fields stop at the first character they cannot use, but not by the same rules: "0x10" is
  // 16 as a value, while as a time, read in base 10, it is 0. In the same way "1e5,1e3" has the
  // value 100000 and the time 1.
  for (const char* text : {"1e-310,0",
                           "1e-400,0",
                           "4.9e-324,0",
                           "0e-400,0",
                           "-0,007",
                           "+1,+5",
                           " 1, 5",
                           "\t2,\n3",
                           "1e5,1e3",
                           "0x1p4,0x10",
                           ".5,-0",
                           "-.5,1",
                           "5.,1",
                           "-,1",
                           "1.5e,1",
                           "1e+,1",
                           "1,2x",
                           "1e308,1",
                           "1.8e308,1",
                           "-1.8e308,1",
                           "1,9223372036854775807",
                           "1,9223372036854775808",
                           "1,-9223372036854775808",
                           "1,-9223372036854775809",
                           "123456789012345678901234567890,1",
                           "0.1000000000000000055511151231257827,1",
                           "nan(x),1",
                           "INF,1",
                           "-inf,1",
                           "-Infinity,1",
                           "-nan,1",
                           "-NaN(12),1",
                           "-0x10,1",
                           "-0x1p-1080,1",
                           ".e1,1",
                           "-.,1",
                           "2.2250738585072011e-308,1",  // rounds to the largest subnormal
                           "2.2250738585072012e-308,1",  // below the smallest normal, rounds up to it
                           "-2.2250738585072012e-308,1",
                           "2.2250738585072014e-308,1",  // the smallest normal
                           "2.4703282292062328e-324,1",  // half the smallest subnormal, rounds up to it
                           "1.7976931348623158e308,1",   // above the largest, rounds down to it
                           "1.7976931348623159e308,1",
                           "1,-0x10",
                           "1,--5",
                           "1,\v7",
                           "1,99999999999999999999",
                           "-,",
                           "12.5",
                           "1,",
                           ",1"}) {
    EXPECT_EQ(parsed(text), expected(text)) << text;
  }
}

TEST(RedisRecord, ExtremeValuesAndCommasSurvive) {
  // The longest value "%f" can write: a sign, 309 digits and six decimals. A buffer meant for
  // ordinary numbers would cut it short.
  RedisRecord record{-std::numeric_limits<double>::max(), 1};
  // A comma separates fields, so one inside an attribute is written as a tab and has to come back
  // as a comma when the text is parsed.
  record.Set("error", "a,b");
  EXPECT_THAT(record.Str(), testing::EndsWith("858368.000000,1,error=a\tb"));
  const RedisRecord back = RedisRecord::Parse(record.Str());
  EXPECT_EQ(back.value, record.value);
  EXPECT_EQ(back.Get<std::string>("error"), "a,b");
}

// The value is written as printf's "%f" writes it, whole numbers and the edges of their quick form included.
TEST(RedisRecord, ValuesAreWrittenAsPrintfWritesThem) {
  // Up to 2^53 a double holds every whole number; beyond it they lie 2 apart, so exact + 2 is the
  // next one. The list also has negative zero and -1e-7, which both print as "-0.000000": the sign
  // must survive even where no digit shows it.
  const double exact = 9007199254740992.0;  // 2^53
  for (const double value : {0.0,  -0.0,  1.0,       -1.0,  7.0,       0.5,    -0.5,   1e-7,  -1e-7,  123456789.0,
                             1e15, -1e15, exact - 1, exact, exact + 2, -exact, 1.8e19, 1e300, -1e300, 2.5e-320}) {
    char printed[400];
    std::snprintf(printed, sizeof printed, "%f,0", value);
    EXPECT_EQ((RedisRecord{value, 0}.Str()), printed) << value;
  }
}

// Appended to a text that is in use, as a cache reuses its buffer, a record reads as it does on its own: "%f" for the
// value, the time's digits, then the attributes with their commas turned into tabs.
TEST(RedisRecord, AppendedTextIsTheTextOfTheRecord) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // 9007199254740993 has no double of its own and becomes 9007199254740992. 1.8446744073709552e19
  // is 2^64, one more than the largest 64-bit integer, so a conversion through an integer could
  // not hold it. The last case has an attribute with an empty key.
  const struct {
    double value;
    std::uint64_t time;
    std::vector<std::pair<std::string, std::string>> attributes;
  } kCases[] = {
      {nan, 0, {}},
      {-nan, 1, {{"iv", ""}}},
      {inf, 2, {{"ov", ""}, {"nt", ""}}},
      {-inf, 3, {{"cot", "3"}}},
      {-0.0, 4, {}},
      {0.0, std::numeric_limits<std::uint64_t>::max(), {}},
      {9007199254740993.0, 1'700'000'000'000, {{"type", "int"}}},
      {-9007199254740992.0, 5, {}},
      {1.8446744073709552e19, 6, {}},
      {-std::numeric_limits<double>::max(), 7, {{"error", "a,b,,c"}}},
      {std::numeric_limits<double>::denorm_min(), 8, {{"qu", "0"}}},
      {0.1 + 0.2, 9, {{"iv", ""}, {"nt", ""}, {"sb", ""}, {"bl", ""}, {"ov", ""}, {"cot", "20"}, {"ioa", "-1"}}},
      {-1.5, 10, {{"", ""}, {"a", ""}}},
  };
  for (const auto& [value, time, attributes] : kCases) {
    RedisRecord record{value, time};
    for (const auto& [key, attribute] : attributes) record.attributes[key] = attribute;

    // Enough for the longest case: 317 characters of value, a comma, up to 20 digits of time and
    // the final '\0'.
    std::array<char, 400> printed{};
    std::snprintf(printed.data(), printed.size(), "%f,%llu", value, static_cast<unsigned long long>(time));
    // printf may write a negative NaN as "-nan", while a record always shows "nan", so the
    // expected text for NaN is put together by hand.
    std::string expected = std::isnan(value) ? "nan," + std::to_string(time) : printed.data();
    // Goes through the record's attributes, not the list of the case, since the text follows the
    // order in which the record keeps them.
    for (const auto& [key, attribute] : record.attributes) {
      std::string shown = attribute;
      std::replace(shown.begin(), shown.end(), ',', '\t');
      expected += "," + key + (shown.empty() ? "" : "=" + shown);
    }
    EXPECT_EQ(record.Str(), expected);

    std::string text = "LPUSH a text that was longer than this one will be, and more";
    // Cutting the text down leaves room already allocated behind its five characters. The record
    // must start right after "LPUSH", keep those five and show nothing of the old tail.
    text.resize(5);
    record.AppendText(text);
    EXPECT_EQ(text, "LPUSH" + expected);
    text.clear();
    record.AppendText(text);
    EXPECT_EQ(text, expected);
  }
}

TEST(RedisRecord, Attributes) {
  RedisRecord record = RedisRecord::Parse("1,0,qu=2,cot=12a,ioa=-1,type=xyz,lpc");
  // Setting a bare key that already has a value keeps the value: the qualifier is still 2 below.
  record.Set("qu");
  EXPECT_EQ(ReadQualifier(record), 2);
  // An unreadable cause gives no value, while a missing one, as in the empty record below, counts
  // as 0. Callers can thus tell a damaged command from one that names no cause.
  EXPECT_EQ(ReadCot(record), std::nullopt);
  EXPECT_EQ(ReadCot({}), 0);
  EXPECT_EQ(record.Get<unsigned>("ioa"), 4294967295U);
  EXPECT_THROW(record.Get<int>("cot"), boost::bad_lexical_cast);
  EXPECT_THROW(record.Get<int>("absent"), std::out_of_range);
  EXPECT_EQ(record.GetType(), RedisRecord::Type::NA);

  record.SetType(RedisRecord::Type::BS);
  record.Set(RedisRecord::Flag::lpc, false);
  // A std::uint8_t is a character type to streams and to the lexical cast; it has to be stored as
  // the digit "7", not as the character with code 7.
  record.Set("cot", std::uint8_t{7});
  // The cleared lpc is gone, and the keys are in order, whatever the order of the calls.
  EXPECT_EQ(record.Str(), "1.000000,0,cot=7,ioa=-1,qu=2,type=bs");
  EXPECT_EQ(record.GetType(), RedisRecord::Type::BS);
}

// What the lexical cast makes of an attribute, or "refused".
template <typename T>
std::string Cast(const std::string& text) {
  T number{};
  return boost::conversion::try_lexical_convert(text, number) ? std::to_string(number) : "refused";
}

// Get comes first, so a text it refuses ends here. Where it succeeds, GetIf has to give the same
// number; an empty optional would throw an exception that is not caught here and fail the test.
template <typename T>
std::string Read(const RedisRecord& record) {
  try {
    const std::string got = std::to_string(record.Get<T>("a"));
    return std::to_string(record.GetIf<T>("a").value()) == got ? got : "Get and GetIf differ";
  } catch (const boost::bad_lexical_cast&) {
    return "refused";
  }
}

// A number too large for its type is refused, never read as 0: a command with cot=4294967302 is no command.
TEST(RedisRecord, AttributeNumbersAreReadAsTheLexicalCastReadsThem) {
  // The numbers sit on both sides of the limits of 16, 32 and 64 bits. 4294967302 is 2^32 + 6, so
  // cutting it to 32 bits would give a believable 6. A minus sign is accepted for unsigned types
  // too, and wraps.
  for (const std::string text : {"0",
                                 "007",
                                 "32767",
                                 "32768",
                                 "-32769",
                                 "65535",
                                 "65536",
                                 "2147483648",
                                 "4294967295",
                                 "4294967296",
                                 "4294967302",
                                 "9223372036854775808",
                                 "18446744073709551615",
                                 "18446744073709551616",
                                 "99999999999999999999999",
                                 "-1",
                                 "-0",
                                 "+7",
                                 "+",
                                 "-",
                                 " 1",
                                 "1 ",
                                 "",
                                 "0x10",
                                 "1e3",
                                 "1.0"}) {
    RedisRecord record;
    record.Set("a", text);
    record.Set("cot", text);
    EXPECT_EQ(Read<std::int16_t>(record), Cast<std::int16_t>(text)) << text;
    EXPECT_EQ(Read<std::uint16_t>(record), Cast<std::uint16_t>(text)) << text;
    EXPECT_EQ(Read<std::int32_t>(record), Cast<std::int32_t>(text)) << text;
    EXPECT_EQ(Read<std::uint32_t>(record), Cast<std::uint32_t>(text)) << text;
    EXPECT_EQ(Read<std::int64_t>(record), Cast<std::int64_t>(text)) << text;
    EXPECT_EQ(Read<std::uint64_t>(record), Cast<std::uint64_t>(text)) << text;
    // The same text read as a cause must agree with the cast to int. The empty text is refused
    // here, since the key is present; only a missing key gives 0.
    const std::optional<int> cause = ReadCot(record);
    EXPECT_EQ(cause ? std::to_string(*cause) : "refused", Cast<int>(text)) << text;
  }
}

// What a record text gives where it is read in place, or where it is parsed: its value and time, and what the look-ups
// of some keys give. "not plain" where it is not read in place.
template <typename Record>
std::string Reading(const Record& record) {
  // Both record types offer the same members, so one template writes down either of them, and
  // equal strings mean equal behaviour for every key listed.
  std::string text = Exactly(record.value) + "/" + std::to_string(record.timestamp);
  // The last two keys differ only in length. Together with "abcdefgx" and "abcdefghi" in the texts
  // below, they expose a look-up that compares just the beginning of a key.
  for (const char* key : {"a", "cot", "ioa", "x", "type", "", "nt", "abcdefg", "abcdefgh"}) {
    text += std::string(" ") + key + ":" + (record.Exists(key) ? "+" : "-");
    const auto read = [&](auto get) {
      try {
        text += get();
      } catch (const std::exception& error) {
        // The message goes into the text, so both types must fail with the same words, not merely
        // both fail.
        text += error.what();
      }
      text += ";";
    };
    read([&] { return std::to_string(record.template GetIf<unsigned>(key).value_or(99)); });
    read([&] { return std::to_string(record.template Get<std::int16_t>(key)); });
    // The fallbacks differ on purpose: -98 appears only where TryGetInt returns no value at all,
    // and so cannot be mistaken for its own default of -99.
    read([&] { return std::to_string(record.TryGetInt(key, -99).value_or(-98)); });
  }
  return text + " " + std::to_string(static_cast<int>(record.GetType()));
}

std::string InPlace(const std::string& text) {
  RecordText record;
  return record.Read(text) ? Reading(record) : "not plain";
}

// What was read points into the text, so a text that dies at the end of the call cannot be read.
template <typename Text>
constexpr bool kReadable = requires(RecordText record, Text text) {
  // Inside the expression the name text is an lvalue whatever its type. The cast restores the kind
  // of argument being asked about: a temporary for std::string, an expiring object for
  // std::string&&.
  record.Read(static_cast<Text>(text));
};
static_assert(kReadable<std::string&> && kReadable<const std::string&>);
// The const std::string&& matters as well: if only std::string&& were refused, a const temporary
// would still bind to const std::string&.
static_assert(!kReadable<std::string> && !kReadable<std::string&&> && !kReadable<const std::string&&>);
static_assert(!kReadable<const char*> && !kReadable<std::string_view>);

TEST(RecordText, ReadsWhatItTakesAsTheParserReadsIt) {
  // Among the texts are repeated keys, empty keys and values, and numbers of 15 to 17 digits,
  // around the point where a double stops holding every whole number. The last has 24 attributes,
  // the most that is read in place; the same text with a 25th is in the list of refusals below.
  for (const std::string text : {"1,2",
                                 "1.5,1700000000000,a=7,cot=3,ioa=1,org=0,type=float",
                                 "-2.25,-5,nt,a",
                                 "0,0",
                                 "7",
                                 "1,2,",
                                 "1,2,,",
                                 "1,2,=",
                                 "1,2,x=1=2,x,x=3",
                                 "1,2,a=1,a=x",
                                 "1,2,a=x,a=1",
                                 "1,2,abcdefgh=1,abcdefgx=2,abcdefg=3",
                                 "1,2,abcdefgx=2,abcdefgh=1,abcdefghi=4",
                                 "1,2,a=1\t2",
                                 "1,2,type=sp\t",
                                 "1,2,type=bs,type=dp",
                                 "1,2,type=",
                                 "1,2,a=+7",
                                 "1,2,a=-7",
                                 "1,2,a=007",
                                 "1,2,a=65536",
                                 "1,2,a=4294967296",
                                 "1,2,a= 1",
                                 "1,2,cot",
                                 "1,2,ioa=-1",
                                 "-0,1",
                                 ".5,1",
                                 "-.5,1",
                                 "5.,1",
                                 "1e5,1",
                                 "2.2250738585072017e-308,1",
                                 "1.7976931348623157e308,1",
                                 "123456789012345678901234567890,1",
                                 "1,9223372036854775807",
                                 "1,-9223372036854775808",
                                 "0.1,1",
                                 "0.3,1",
                                 "-2.675,1",
                                 "-0.0,1",
                                 "0.000000000000001,1",
                                 "123456789012345,1",
                                 "1234567890123456,1",
                                 "9.999999999999999,1",
                                 "0.30000000000000004,1",
                                 "1,123456789012345678",
                                 "1,1234567890123456789",
                                 "1,-0",
                                 "1,2,a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,u,v,w,x"}) {
    // Being declined is checked first, so that a text wrongly left to the parser is reported as
    // such and not as a long mismatch.
    ASSERT_NE(InPlace(text), "not plain") << text;
    EXPECT_EQ(InPlace(text), Reading(RedisRecord::Parse(text))) << text;
  }
  // Left to the parser: what std::strtod or std::strtoll reads otherwise than std::from_chars, or refuses.
  for (const std::string text : {"",
                                 ",1",
                                 "1,",
                                 "abc,1",
                                 " 1,1",
                                 "+1,1",
                                 "1 ,1",
                                 "1,+2",
                                 "1, 2",
                                 "1,2x",
                                 "1,x",
                                 "nan,1",
                                 "-inf,1",
                                 "0x10,1",
                                 "0e5,1",
                                 "1e-310,1",
                                 "4.9e-324,1",
                                 "2.2250738585072011e-308,1",
                                 "2.2250738585072014e-308,1",
                                 "1e400,1",
                                 "1,99999999999999999999",
                                 "1,2,a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,u,v,w,x,y"}) {
    EXPECT_EQ(InPlace(text), "not plain") << text;
  }
  // A '\0' inside a text is no end of it.
  using namespace std::string_literals;
  // The s suffix keeps the full length of the literal; a std::string made from a plain one would
  // end at the first '\0' and test nothing.
  EXPECT_EQ(InPlace("1\0,2"s), "not plain");
  EXPECT_EQ(InPlace("1,2\0"s), "not plain");
  // The key made of a, '\0' and b must not answer a look-up of "a", which has an entry of its own
  // further on.
  EXPECT_EQ(InPlace("1,2,a\0b=1,a=2\0"s), Reading(RedisRecord::Parse("1,2,a\0b=1,a=2\0"s)));
}

TEST(CommandMessage, OnlyATrailingSuffixLeavesTheTopic) {
  // A request that came in on "/rout" is answered on "/rin".
  EXPECT_EQ(CommandRequest("dev/breaker/rout").ResultTopic(), "dev/breaker/rin");
  EXPECT_EQ(CommandRequest("dev/breaker/rin").topic, "dev/breaker");
  // "/rout" also begins "/router" here, but in the middle of the topic, where it must stay.
  EXPECT_EQ(CommandRequest("a/router/string").topic, "a/router/string");
}

}  // namespace
}  // namespace quorin
