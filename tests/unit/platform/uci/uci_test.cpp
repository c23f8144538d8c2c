/*
 * Loads configuration texts and files through Uci and checks the sections, options and lists that
 * result, and the message that getError keeps. A lenient reader, the default, lets some faults
 * pass that a strict one refuses. A refused load returns false, but sections finished before the
 * fault stay readable.
 */
#include "quorin/uci.hpp"

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

namespace quorin {
namespace {

using testing::ElementsAre;
using testing::Pair;
using testing::StrEq;
using testing::ThrowsMessage;

bool Load(Uci& uci, const std::string& text) {
  std::istringstream stream(text);
  return uci.load(stream);
}

TEST(Uci, ReadsSectionsOptionsAndLists) {
  Uci uci;
  ASSERT_TRUE(Load(uci, R"(package api
    option early 1
    config route 'first'
      # a comment
      option path 'a b#c'
      option path second
      option skipped a\q
      list method GET
      list method "PUT'
    config route
      option escaped a\ b)"));
  EXPECT_EQ(uci.getPackage(), "api");
  EXPECT_EQ(uci.getError(), "invalid line 7: unknown escape sequence");
  // `early` precedes any section and lands in the next one opened. Of the two `path` lines the
  // first counts, and its # within quotes starts no comment.
  EXPECT_THAT(uci.getSection("first").options, ElementsAre(Pair("early", "1"), Pair("path", "a b#c")));
  EXPECT_THAT(uci.getSection("first").lists.at("method"), ElementsAre("GET", "PUT"));
  // The index counts from 0 over the sections of a type, named ones included: `first` is route 0.
  EXPECT_EQ(uci.getSection("route", 1).options.at("escaped"), "a b");
  EXPECT_EQ(uci.getSections("route").size(), 2U);
  EXPECT_THAT([&] { uci.getSection("route", 2); },
              ThrowsMessage<std::runtime_error>(StrEq("section `route[2]` does not exist")));
}

TEST(Uci, ABadLineStopsTheLoadAndDropsItsSection) {
  const std::pair<std::string, std::string> cases[] = {{"option key ''", "missing option value"},
                                                       {"list key", "missing list value"},
                                                       {"config", "missing parameters"},
                                                       {"Option a b", "unknown line type"}};
  for (const auto& [line, fault] : cases) {
    Uci uci;
    EXPECT_FALSE(Load(uci, "config a\nconfig b\n" + line));
    EXPECT_EQ(uci.getError(), "invalid line 3: " + fault);
    EXPECT_TRUE(uci.sectionTypeExists("a"));
    EXPECT_FALSE(uci.sectionTypeExists("b"));
  }
}

TEST(Uci, AStrictReaderRefusesWhatALenientOneLetsBy) {
  const std::pair<std::string, std::string> cases[] = {
      {"option enable 1\nconfig timesync", "invalid line 1: no section before this line"},
      {"list server a\nconfig timesync", "invalid line 1: no section before this line"},
      {"config timesync\noption enable 1 0", "invalid line 2: too many words"},
      {"config timesync main extra", "invalid line 1: too many words"},
      {"package clockmuxd other", "invalid line 1: too many words"}};
  for (const auto& [text, fault] : cases) {
    Uci uci(Uci::Syntax::kStrict);
    EXPECT_FALSE(Load(uci, text)) << text;
    EXPECT_EQ(uci.getError(), fault);
    // The assignment swaps in a default, lenient reader before the same text is loaded again.
    EXPECT_TRUE(Load(uci = Uci(), text)) << text;
  }
}

}  // namespace
}  // namespace quorin

namespace quorin {
namespace {

// The web API reads its switches on every request: a file that never ends must not hold it.
TEST(Uci, ReadsOnlyARegularFile) {
  std::string folder = testing::TempDir() + "uci-XXXXXX";
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::string fifo = folder + "/api";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The FIFO has no writer, so a reader that waited for one would hang the test.
  for (const auto& [path, error] : std::initializer_list<std::pair<std::string, std::string>>{
           {"/dev/zero", "/dev/zero is a character device, not a regular file"},
           {fifo, fifo + " is a FIFO, not a regular file"},
           {folder + "/missing", "could not open file"}}) {
    Uci uci;
    EXPECT_FALSE(uci.load(path));
    EXPECT_EQ(uci.getError(), error);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quorin
