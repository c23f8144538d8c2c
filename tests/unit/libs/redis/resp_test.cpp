#include <gtest/gtest.h>

#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <tuple>

#include "quorin/redis/command.hpp"
#include "quorin/redis/message.hpp"

namespace quorin::redis {
namespace {

unsigned Parse(Message& message, std::string_view text) { return message.Parse(text.data(), text.size()); }

TEST(Command, EncodesBothForms) {
  EXPECT_EQ(Command("SET").AddArgs("a\r\n", -5).MakeResp(), "*3\r\n$3\r\nSET\r\n$3\r\na\r\n\r\n$2\r\n-5\r\n");
  EXPECT_EQ(Command("PING", true).AddArgs(-5).MakeResp(), "PING -5\r\n");
  EXPECT_EQ(Command("GET").AddArgs("k").Print(), "1) GET\n2) k\n");
}

TEST(Message, ParsesAWholeReplyAndNoPartOfOne) {
  const struct {
    std::string bytes, text;
    std::int64_t integer;
    std::string printed;
  } cases[] = {
      {"+OK\r\n", "OK", 0, "\"OK\""},
      {"+OK\n", "OK", 0, "\"OK\""},
      {":-9000000000\r\n", "-9000000000", -9000000000, "(integer) -9000000000"},
      {"$4\r\na\r\nb\r\n", "a\r\nb", 4, "\"a\r\nb\""},
      {"$0\r\n\r\n", "", 0, "\"\""},
      {"$-1\r\n", "", -1, "(nil)"},
      {"*-1\r\n", "", -1, "(nil)"},
      {"*0\r\n", "0", 0, ""},
      {"*2\r\n*1\r\n$1\r\na\r\n:5\r\n", "2", 2, "1) 1) \"a\"\n\n2) (integer) 5\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    Message message;
    for (std::size_t cut = 0; cut < c.bytes.size(); ++cut) EXPECT_EQ(Parse(message, c.bytes.substr(0, cut)), 0U);
    EXPECT_EQ(Parse(message, c.bytes + "+NEXT\r\n"), c.bytes.size());
    EXPECT_EQ(message.text, c.text);
    EXPECT_EQ(message.integer, c.integer);
    EXPECT_EQ(message.Print(), c.printed);
  }
}

TEST(Message, AMovedReplyLeavesAnEmptyOneBehind) {
  Message source;
  Parse(source, "*1\r\n:5\r\n");
  Message moved = std::move(source);
  EXPECT_EQ(moved.elements.at(0).integer, 5);
  EXPECT_EQ(std::tuple(source.type, source.integer, source.text, source.elements.size()),
            std::tuple('\0', std::int64_t{0}, std::string(), std::size_t{0}));

  Parse(source, "$3\r\nabc\r\n");
  moved = std::move(source);
  EXPECT_EQ(std::tuple(moved.type, moved.integer, moved.text), std::tuple('$', std::int64_t{3}, std::string("abc")));
  EXPECT_EQ(std::tuple(source.type, source.integer, source.text), std::tuple('\0', std::int64_t{0}, std::string()));
}

TEST(Message, RefusesWhatIsNoReply) {
  Message message;
  EXPECT_EQ(Parse(message, "?1\r\n"), 0U);
  EXPECT_EQ(Parse(message, "+\r\n"), 0U);
  EXPECT_EQ(Parse(message, "$9223372036854775807\r\nabc\r\n"), 0U);
  EXPECT_THROW(Parse(message, "*1\r\n-ERR bad key\r\n"), ReplyError);
  EXPECT_THROW(Parse(message, "*2\r\n-ERR bad key\r\n"), ReplyError);
  EXPECT_THROW(Parse(message, ":x\r\n"), boost::bad_lexical_cast);
  EXPECT_THROW(Parse(message, "$-2\r\n"), ConnectionError);
}

TEST(ReplyParser, AnErrorInsideAnArrayShiftsNothing) {
  ReplyParser parser;
  parser.Feed("*3\r\n:1\r\n-ERR first\r\n-ERR second\r\n+OK\r\n");
  EXPECT_EQ(parser.Next()->error, "ERR first");
  const auto next = parser.Next();
  EXPECT_EQ(next->message.text, "OK");
  EXPECT_FALSE(next->error);
}

}  // namespace
}  // namespace quorin::redis
