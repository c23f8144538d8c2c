/*
 * Checks the writing of Redis commands and the reading of replies. Message::Parse reads one reply
 * from a buffer and returns the bytes it used, or 0 when it can make no whole reply of them.
 * ReplyParser keeps its own buffer: bytes enter by Feed, or by Room and Commit, and leave as
 * replies through Next or as subscription messages through NextPush. Most parser tests read one
 * stream along several paths and demand equal results, so a change to one path has to be matched
 * in the others.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <tuple>

#include "quorin/redis/command.hpp"
#include "quorin/redis/message.hpp"

namespace quorin::redis {
namespace {

unsigned Parse(Message& message, std::string_view text) { return message.Parse(text.data(), text.size()); }

TEST(Command, EncodesBothForms) {
  // The length counts bytes, so the line end inside the argument makes it 3. Numbers go out as
  // their decimal text.
  EXPECT_EQ(Command("SET").AddArgs("a\r\n", -5).MakeResp(), "*3\r\n$3\r\nSET\r\n$3\r\na\r\n\r\n$2\r\n-5\r\n");
  EXPECT_EQ(Command("PING", true).AddArgs(-5).MakeResp(), "PING -5\r\n");
  EXPECT_EQ(Command("GET").AddArgs("k").Print(), "1) GET\n2) k\n");
}

TEST(Command, AppendsToWhatTheTextHolds) {
  const std::string long_argument(300, 'x');
  std::string bytes = "PING\r\n";
  // The empty argument still takes a header and a line end, else the count of 3 would not match
  // what follows.
  Command("PUBLISH").AddArgs("events", "").AppendResp(bytes);
  Command("LPUSH").AddArgs("k", long_argument, 1234567890).AppendResp(bytes);
  Command("INFO", true).AppendResp(bytes);
  EXPECT_EQ(bytes, "PING\r\n*3\r\n$7\r\nPUBLISH\r\n$6\r\nevents\r\n$0\r\n\r\n*4\r\n$5\r\nLPUSH\r\n$1\r\nk\r\n$300\r\n" +
                       long_argument + "\r\n$10\r\n1234567890\r\nINFO\r\n");
}

// The length is worked out before the bytes are written: both must agree at every count of digits.
TEST(Command, EncodesLengthsOfAnyNumberOfDigits) {
  const auto bulk = [](const std::string& text) { return "$" + std::to_string(text.size()) + "\r\n" + text + "\r\n"; };
  // Sizes and counts stand on both sides of a change in digits. The header counts the name too, so
  // 8 arguments give *9 and 9 give *10.
  for (const std::size_t size : {0, 9, 10, 99, 100, 999, 1000, 12345}) {
    for (const std::size_t count : {1, 8, 9, 10, 98, 99, 100}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, " + std::to_string(count) + " arguments");
      Command command("LPUSH");
      std::string expected = "*" + std::to_string(count + 1) + "\r\n" + bulk("LPUSH");
      for (std::size_t i = 0; i < count; ++i) {
        // Neighbouring arguments get different letters, so a swapped pair shows.
        command.args.push_back(std::string(size, static_cast<char>('a' + i % 26)));
        expected += bulk(command.args.back());
      }
      EXPECT_EQ(command.RespSize(), expected.size());
      // The spare last byte must still be # afterwards: WriteResp may neither run past RespSize
      // nor add a terminator.
      std::string written(expected.size() + 1, '#');
      EXPECT_EQ(command.WriteResp(written.data()), written.data() + expected.size());
      EXPECT_EQ(written, expected + "#");
      EXPECT_EQ(command.MakeResp(), expected);
    }
  }
}

TEST(Message, ParsesAWholeReplyAndNoPartOfOne) {
  // For a bulk string integer holds the length, for an array the number of elements, and for both
  // nil forms -1. A nested array ends its own print with a line feed and the outer one adds
  // another, hence the blank line in the last row.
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
    // Each proper prefix must give 0. The same message is used throughout, so a failed attempt
    // must leave nothing that spoils the next.
    for (std::size_t cut = 0; cut < c.bytes.size(); ++cut) EXPECT_EQ(Parse(message, c.bytes.substr(0, cut)), 0U);
    // The bytes of a following reply are neither used nor counted.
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
  // The source goes back to the state of a new message, type and number included, and not just to
  // empty containers.
  EXPECT_EQ(std::tuple(source.type, source.integer, source.text, source.elements.size()),
            std::tuple('\0', std::int64_t{0}, std::string(), std::size_t{0}));

  Parse(source, "$3\r\nabc\r\n");
  // Here the target already holds an array, whose type and number must give way to those of the
  // bulk string.
  moved = std::move(source);
  EXPECT_EQ(std::tuple(moved.type, moved.integer, moved.text), std::tuple('$', std::int64_t{3}, std::string("abc")));
  EXPECT_EQ(std::tuple(source.type, source.integer, source.text), std::tuple('\0', std::int64_t{0}, std::string()));
}

TEST(Message, RefusesWhatIsNoReply) {
  Message message;
  EXPECT_EQ(Parse(message, "?1\r\n"), 0U);
  // An empty status line gives 0, the same answer as for a reply that is still incomplete.
  EXPECT_EQ(Parse(message, "+\r\n"), 0U);
  // The length is the largest signed 64-bit number, so adding even the two bytes of the line end
  // to it would overflow.
  EXPECT_EQ(Parse(message, "$9223372036854775807\r\nabc\r\n"), 0U);
  // Counts that a 32-bit size cannot hold are still that many elements to come, not one or none.
  EXPECT_EQ(Parse(message, "*4294967297\r\n:1\r\n"), 0U);
  EXPECT_EQ(Parse(message, "*4294967296\r\n"), 0U);
  EXPECT_THROW(Parse(message, "*1\r\n-ERR bad key\r\n"), ReplyError);
  // The error is thrown although the second element has not arrived.
  EXPECT_THROW(Parse(message, "*2\r\n-ERR bad key\r\n"), ReplyError);
  EXPECT_THROW(Parse(message, ":x\r\n"), boost::bad_lexical_cast);
  // Of the negative lengths -1 alone means nil; -2 is taken as a broken connection.
  EXPECT_THROW(Parse(message, "$-2\r\n"), ConnectionError);
}

TEST(ReplyParser, AnErrorInsideAnArrayShiftsNothing) {
  ReplyParser parser;
  parser.Feed("*3\r\n:1\r\n-ERR first\r\n-ERR second\r\n+OK\r\n");
  // The array is read to its end before the reply is handed out, and error keeps the first of its
  // two errors. Stopping at that error would make the second one look like the next reply.
  EXPECT_EQ(parser.Next()->error, "ERR first");
  const auto next = parser.Next();
  EXPECT_EQ(next->message.text, "OK");
  EXPECT_FALSE(next->error);
}

// Replies that come whole are read in one go, the others step by step: both must give the same.
TEST(ReplyParser, ReadsTheSameHoweverTheBytesAreCut) {
  std::string nested_deeply;
  // The second element of each array is the next array, so a cut near the end leaves twelve levels
  // open at once.
  for (int level = 0; level < 12; ++level) nested_deeply += "*2\r\n:" + std::to_string(level) + "\r\n";
  nested_deeply += "+deepest\r\n";
  const std::string stream =
      "*3\r\n$7\r\nmessage\r\n$21\r\na/long/channel/name/1\r\n$5\r\n1,0,5\r\n"
      "*4\r\n$8\r\npmessage\r\n$3\r\na/*\r\n$3\r\na/b\r\n$0\r\n\r\n"
      "+a\rb\r\n:+5\r\n:007\r\n$-1\r\n*-1\r\n*0\r\n+OK\n"
      "*3\r\n:1\r\n-ERR first\r\n*1\r\n-ERR second\r\n" +
      nested_deeply + "$4\r\na\r\nb\r\n";
  const auto read = [](ReplyParser& parser) {
    std::vector<std::string> replies;
    // Takes out all replies that are complete so far and stops at the first one that still lacks
    // bytes.
    while (const auto reply = parser.Next())
      replies.push_back(reply->message.Print() + "|" + reply->error.value_or("-"));
    return replies;
  };
  ReplyParser whole;
  whole.Feed(stream);
  // The result of a single feed is the reference for the cut ones; the checks below tie it to
  // known text.
  const std::vector<std::string> expected = read(whole);
  EXPECT_EQ(whole.unparsed_size(), 0U);
  ASSERT_EQ(expected.size(), 12U);
  EXPECT_EQ(expected[0], "1) \"message\"\n2) \"a/long/channel/name/1\"\n3) \"1,0,5\"\n|-");
  EXPECT_EQ(expected[2], "\"ab\"|-");
  EXPECT_EQ(expected[3], "(integer) 5|-");
  // The errors stay in the tree where they stood, while error names only the first, even though
  // the second lies a level deeper.
  EXPECT_EQ(expected[9], "1) (integer) 1\n2) (error) ERR first\n3) 1) (error) ERR second\n\n|ERR first");

  // With pieces of one byte each header, carriage return and line feed is split from its
  // neighbour.
  for (const std::size_t piece : {1, 2, 3, 7, 16}) {
    SCOPED_TRACE(piece);
    ReplyParser parser;
    std::vector<std::string> replies;
    for (std::size_t start = 0; start < stream.size(); start += piece) {
      parser.Feed(std::string_view(stream).substr(start, piece));
      for (std::string& reply : read(parser)) replies.push_back(std::move(reply));
    }
    EXPECT_EQ(replies, expected);
  }
}

// The messages of subscriptions are read in place when they come whole and plain; any other form, and any cut,
// leaves them to the general reading, which must make the same of them.
TEST(ReplyParser, ReadsMessagesInPlaceAsTheGeneralReadingDoes) {
  const std::string stream =
      "*3\r\n$7\r\nmessage\r\n$5\r\ndev/0\r\n$18\r\n1999,1700000000000\r\n"
      "*4\r\n$8\r\npmessage\r\n$5\r\ndev/*\r\n$5\r\ndev/7\r\n$0\r\n\r\n"
      ":3\r\n"
      "*3\r\n$7\r\nmessage\r\n$03\r\nabc\r\n$4\r\na\r\nb\r\n"  // a leading zero, a line end in the text
      "*3\r\n$7\r\nmessage\r\n$-1\r\n$1\r\nx\r\n"              // a nil channel
      "*3\r\n$7\r\nmessage\r\n+chan\r\n:12\r\n"                // not bulks
      "*3\r\n$7\r\nmessage\r\n$4\nchan\r\n$1\r\nx\r\n"         // bare line feeds
      "*3\r\n$7\r\nmessage\r\n$1\r\nx\r\n$2\nab\r\n"
      "*2\r\n$7\r\nmessage\r\n$1\r\nx\r\n"  // too few fields
      "*3\r\n$7\r\nmessage\r\n$1\r\nx\r\n$19\r\n" +
      std::string(19, 'y') + "\r\n";
  const auto read = [](ReplyParser& parser, bool in_place) {
    std::vector<std::string> replies;
    while (true) {
      // NextPush is tried first. When it returns false, either the next reply is no plain message
      // or its bytes are not all there, and Next decides which.
      if (in_place && parser.NextPush([&](const PushMessage& push) {
            replies.push_back("pushed " + push.Print());
            return true;
          })) {
        continue;
      }
      const auto reply = parser.Next();
      if (!reply) return replies;
      // Brings a message read by Next into the form that NextPush gives, so the two lists can be
      // compared.
      const auto push = AsPushMessage(reply->message);
      replies.push_back(push ? "pushed " + push->Print() : reply->message.Print());
    }
  };
  ReplyParser whole;
  whole.Feed(stream);
  const std::vector<std::string> expected = read(whole, false);
  ASSERT_EQ(expected.size(), 10U);
  EXPECT_EQ(expected[0], "pushed 1) \"message\"\n2) \"dev/0\"\n3) \"1999,1700000000000\"\n");
  EXPECT_EQ(expected[1], "pushed 1) \"pmessage\"\n2) \"dev/*\"\n3) \"dev/7\"\n4) \"\"\n");
  EXPECT_EQ(expected[3], "pushed 1) \"message\"\n2) \"abc\"\n3) \"a\r\nb\"\n");
  EXPECT_EQ(expected[7], "pushed 1) \"message\"\n2) \"x\"\n3) \"ab\"\n");
  // With two fields it is an ordinary array, though its first element says message.
  EXPECT_EQ(expected[8], "1) \"message\"\n2) \"x\"\n");

  ReplyParser declining;
  declining.Feed(stream);
  // A callback that returns false declines the message: nothing is consumed, and Next could still
  // read it.
  EXPECT_FALSE(declining.NextPush([](const PushMessage&) { return false; }));
  EXPECT_EQ(declining.unparsed_size(), stream.size());

  // Written in place as a read writes, in pieces of every size up to some beyond the first room.
  for (const std::size_t piece : {1, 2, 3, 5, 16, 41, 100000}) {
    SCOPED_TRACE(piece);
    ReplyParser parser;
    std::vector<std::string> replies;
    for (std::size_t start = 0; start < stream.size(); start += piece) {
      const std::string_view bytes = std::string_view(stream).substr(start, piece);
      const std::span<char> room = parser.Room(bytes.size());
      // Room may give more than was asked but not less, or the copy below would write outside the
      // buffer.
      ASSERT_GE(room.size(), bytes.size());
      bytes.copy(room.data(), bytes.size());
      // Only committed bytes count as received; the rest of the room stays unused.
      parser.Commit(bytes.size());
      for (std::string& reply : read(parser, true)) replies.push_back(std::move(reply));
    }
    EXPECT_EQ(replies, expected);
    EXPECT_EQ(parser.unparsed_size(), 0U);
  }
}

// A header line runs to its line feed, and no carriage return in it counts, wherever it stands: a reply that has one
// reads as the same reply without it, in one go, step by step and in place alike.
TEST(ReplyParser, ACarriageReturnIsNoPartOfAHeaderOnAnyPath) {
  // Puts the stray carriage return in the middle of a header of more than 80 characters, so a
  // search of only its first bytes would miss it.
  const std::string long_text(40, 'q');
  // Each pair is one reply with and without the stray bytes. The plain form is read too, so no
  // result has to be spelled out.
  const struct {
    std::string stray, plain;
  } kCases[] = {
      {"+O\rK\r\n", "+OK\r\n"},
      {"+OK\n", "+OK\r\n"},
      {"+OK\r\r\n", "+OK\r\n"},
      {"-ERR\r x\r\n", "-ERR x\r\n"},
      {"+" + long_text + "\r" + long_text + "\r\n", "+" + long_text + long_text + "\r\n"},
      {":1\r2\r\n", ":12\r\n"},
      {":-\r7\n", ":-7\r\n"},
      {"$3\r\r\nabc\r\n", "$3\r\nabc\r\n"},
      {"$\r3\nabc\r\n", "$3\r\nabc\r\n"},
      {"$-1\n", "$-1\r\n"},
      {"*2\r\r\n:1\n+\ra\r\n", "*2\r\n:1\r\n+a\r\n"},
      {"*3\r\n$7\r\nmessage\r\n$1\r\r\nc\r\n$1\n1\r\n", "*3\r\n$7\r\nmessage\r\n$1\r\nc\r\n$1\r\n1\r\n"},
      {"*4\r\n$8\r\npmessage\r\n$\r1\r\n*\r\n$1\r\nc\r\n$0\r\r\n\r\n",
       "*4\r\n$8\r\npmessage\r\n$1\r\n*\r\n$1\r\nc\r\n$0\r\n\r\n"},
      {"+\r\r\n", "+\r\n"},  // nothing but carriage returns: no reply, now or later
      {"$\r\n", "$\r\n"},
  };
  // What the parser makes of the bytes fed in pieces of `piece`, reading messages in place or not.
  const auto read = [](std::string_view bytes, std::size_t piece, bool in_place) {
    ReplyParser parser;
    std::string replies;
    const auto take = [&](const PushMessage& push) {
      replies += "pushed " + push.Print();
      return true;
    };
    for (std::size_t start = 0; start < bytes.size(); start += piece) {
      parser.Feed(bytes.substr(start, piece));
      while (true) {
        // Messages are drained in place before Next is asked, so the order of the stream is kept.
        if (in_place && parser.NextPush(take)) continue;
        const auto reply = parser.Next();
        if (!reply) break;
        if (const auto push = AsPushMessage(reply->message)) {
          take(*push);
        } else {
          replies += reply->message.Print() + "|" + reply->error.value_or("-") + "|" + reply->message.text + "\n";
        }
      }
    }
    // The state of the parser is part of the result: a path that gives the same replies but
    // breaks, or leaves bytes behind, differs too.
    return replies + (parser.broken() ? "broken" : "") + (parser.unparsed_size() == 0 ? "" : " left over");
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.stray));
    const std::string expected = read(c.plain, c.plain.size(), false);
    // Whole or byte by byte, with and without reading in place, makes four paths, all held to the
    // plain text read by Next alone.
    EXPECT_EQ(read(c.stray, c.stray.size(), false), expected);
    EXPECT_EQ(read(c.stray, c.stray.size(), true), expected);
    EXPECT_EQ(read(c.stray, 1, false), expected);
    EXPECT_EQ(read(c.stray, 1, true), expected);
    // Covers Message::Parse as well, which throws on an error reply where ReplyParser returns it.
    // The byte count is reduced to whole, none or part, since the two texts differ in length.
    const auto parsed = [](std::string_view bytes) {
      try {
        Message message;
        const unsigned used = Parse(message, bytes);
        return (used == bytes.size() ? "whole " : used == 0 ? "none " : "part ") + message.Print();
      } catch (const ReplyError& error) {
        return "error " + std::string(error.what());
      }
    };
    EXPECT_EQ(parsed(c.stray), parsed(c.plain));
  }
}

// What a reply left unread moves to the front of the buffer, or into a larger one, and reads on the same.
TEST(ReplyParser, KeepsWhatALongReplyLeftUnread) {
  const std::string text(200000, 'z');
  const std::string stream = "+OK\r\n$" + std::to_string(text.size()) + "\r\n" + text + "\r\n:7\r\n";
  ReplyParser parser;
  std::vector<std::string> replies;
  for (std::size_t start = 0; start < stream.size(); start += 16384) {
    const std::string_view bytes = std::string_view(stream).substr(start, 16384);
    // The full 16384 bytes are asked for even at the end, where the 200020 bytes of the stream
    // leave 3412 for the thirteenth piece; Commit names the true number.
    const std::span<char> room = parser.Room(16384);
    ASSERT_GE(room.size(), 16384U);
    bytes.copy(room.data(), bytes.size());
    parser.Commit(bytes.size());
    while (const auto reply = parser.Next()) replies.push_back(reply->message.text);
  }
  EXPECT_THAT(replies, testing::ElementsAre("OK", text, "7"));
}

}  // namespace
}  // namespace quorin::redis
