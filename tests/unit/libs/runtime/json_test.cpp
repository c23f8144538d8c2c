#include "quorin/json.hpp"

#include <gmock/gmock.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "tree_text.hpp"

// Every allocation of the test program is counted, to show what reading a tree costs.
namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace quorin {
namespace {

using ::testing::HasSubstr;

std::string Describe(const Json& node) { return testing::TreeText(node); }

// A file that lives only in this process, under a name that ReadJsonFile can open.
class MemoryFile {
 public:
  explicit MemoryFile(const std::string& text) : fd_(::memfd_create("json", 0)) {
    for (std::size_t done = 0; done < text.size();)
      done += static_cast<std::size_t>(::write(fd_, text.data() + done, text.size() - done));
  }
  ~MemoryFile() { ::close(fd_); }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

TEST(JsonText, KeepsEveryLengthWhetherInlineOrNot) {
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string text;
    for (std::size_t index = 0; index < length; ++index) text += static_cast<char>(index == 3 ? '\0' : 'a' + index);
    JsonText kept(text);
    EXPECT_EQ(kept.view(), text) << length;
    EXPECT_EQ(kept.c_str()[length], '\0') << length;
    const JsonText copied(kept);
    JsonText moved(std::move(kept));
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(copied, text);
    EXPECT_EQ(moved, text);
    // A part of itself, or all of it, given back to it.
    moved = moved.view().substr(length / 2);
    EXPECT_EQ(moved, text.substr(length / 2)) << length;
    moved = moved;
    EXPECT_EQ(moved, text.substr(length / 2)) << length;
  }
}

TEST(Json, NoLeafCostsAnAllocationOfItsOwn) {
  std::string text = "[";
  for (int signal = 0; signal < 1000; ++signal) {
    text += std::string(signal == 0 ? "" : ",") + R"({"enable": true, "common_address": 1, "info_address": )" +
            std::to_string(signal) + R"(, "data_type": 36, "gi": true, "input_topic": "dev/)" + std::to_string(signal) +
            R"(", "output_topic": "dev/)" + std::to_string(signal) + R"(/cmd"})";
  }
  text += "]";
  const long before = allocations;
  const Json root = ParseJson(text);
  const long made = allocations - before;
  ASSERT_EQ(root.size(), 1000U);
  EXPECT_EQ(root.back().second.get<std::string>("output_topic"), "dev/999/cmd");
  // One block of members for each signal, and a few for the list and the reading itself.
  EXPECT_LT(made, 1000 + 40);
}

TEST(Json, ReadsAFileAcrossItsBlocks) {
  constexpr std::size_t kBlock = 64 * 1024;
  for (std::size_t shift = 0; shift < 40; ++shift) {
    // Each kind of token in turn lies across the end of a block.
    const std::string text = std::string(kBlock - 20 + shift, '\n') + R"({"k\u00e9y": "a\"b\u20ac\ud83d\ude00",)" +
                             "\n" + R"("n": -12.5e+3, "t": true, "l": [null, false, ")" + "\xc3\xa9\"]}";
    const MemoryFile file(text);
    EXPECT_EQ(Describe(ReadJsonFile(file.path())), Describe(ParseJson(text))) << shift;
  }
  // A fault after the first block names its line.
  const MemoryFile broken(std::string(kBlock + 10, '\n') + "{\"a\": }");
  try {
    ReadJsonFile(broken.path());
    FAIL();
  } catch (const JsonParseError& error) {
    EXPECT_EQ(error.line(), kBlock + 11);
    EXPECT_EQ(error.message(), "expected value");
    EXPECT_EQ(error.what(), broken.path() + "(" + std::to_string(kBlock + 11) + "): expected value");
  }
}

TEST(Json, RefusesWhatCannotBeRead) {
  EXPECT_THAT([] { ReadJsonFile("/nonexistent/config.json"); },
              ::testing::ThrowsMessage<JsonParseError>("/nonexistent/config.json: cannot open file"));
  // A file that opens but cannot be read says so, rather than being judged as the JSON read before the failure.
  EXPECT_THAT([] { ReadJsonFile("/proc/self/mem"); },
              ::testing::ThrowsMessage<JsonParseError>("/proc/self/mem: cannot read file: Input/output error"));
  EXPECT_THAT([] { ReadJsonFile("/"); },
              ::testing::ThrowsMessage<JsonParseError>("/: is a folder, not a regular file"));
  EXPECT_THAT([] { ParseJson("{\n\"a\" 1}"); },
              ::testing::ThrowsMessage<JsonParseError>("<unspecified file>(2): expected ':'"));
  // Nesting that no configuration has is refused before the tree grows too deep to free.
  EXPECT_NO_THROW(ParseJson(std::string(1000, '[') + std::string(1000, ']')));
  EXPECT_THAT([] { ParseJson(std::string(1001, '[') + std::string(1001, ']')); },
              ::testing::ThrowsMessage<JsonParseError>(HasSubstr("too deeply nested")));
  EXPECT_THROW(ParseJson(std::string(1000000, '[')), JsonParseError);
}

TEST(Json, ChangesLeaveTheRestAsItWas) {
  Json root = ParseJson(R"({"a": {"b": "1"}, "list": [1, 2, 3, 4], "x": "long text beyond what is inline", "x": 2})");
  // A child pushed onto its own full parent.
  Json& list = root.get_child("list");
  list.push_back(list.front());
  list.push_back(list.back());
  EXPECT_EQ(Describe(list), "''{'':'1','':'2','':'3','':'4','':'1','':'1',}");
  EXPECT_EQ(root.erase("x"), 2U);
  EXPECT_EQ(root.erase("x"), 0U);
  EXPECT_EQ(root.size(), 2U);
  // A parent given to its child, and a child to its parent.
  root.get_child("a.b") = root;
  EXPECT_EQ(root.get<std::string>("a.b.a.b"), "1");
  root = std::move(root.get_child("a"));
  EXPECT_EQ(Describe(root), Describe(ParseJson(R"({"b": {"a": {"b": "1"}, "list": [1, 2, 3, 4, 1, 1]}})")));
  EXPECT_TRUE(root == Json(root));
  root.clear();
  EXPECT_TRUE(root.empty() && root.data().empty());

  // A value given by reference into the tree that it is added to, whose block of children is full: short and long.
  const std::pair<void (*)(Json&), const char*> additions[] = {
      {[](Json& tree) { tree.put("e", tree.get_child("a").data()); }, R"("e": "A")"},
      {[](Json& tree) { tree.add("a", tree.front().second.data()); }, R"("a": "A")"},
      {[](Json& tree) { tree.put("g.h", std::string_view(tree.get_child("a").data())); }, R"("g": {"h": "A"})"},
  };
  for (const std::string text : {"short", "a text longer than what is kept inline"}) {
    const auto filled = [&](std::string json) {
      for (std::size_t at; (at = json.find('A')) != std::string::npos;) json.replace(at, 1, text);
      return ParseJson(json);
    };
    for (const auto& [add, added] : additions) {
      Json full = filled(R"({"a": "A", "b": 1, "c": 2, "d": 3})");
      add(full);
      EXPECT_EQ(Describe(full), Describe(filled(std::string(R"({"a": "A", "b": 1, "c": 2, "d": 3, )") + added + "}")))
          << text << " " << added;
    }
  }
}

// A path or a key may be a text of the very tree that it changes, in a block that moves or a node that goes while the
// change is made: inline and on the heap.
TEST(Json, ChangesByTextsOfTheTreeItself) {
  using Change = void (*)(Json&);
  const std::pair<Change, const char*> changes[] = {
      {[](Json& tree) { tree.put(tree.front().second.data().view(), 1); }, R"("P": {"Q": "1"})"},
      {[](Json& tree) { tree.put(tree.front().first.view(), 1); }, R"("P": {"Q": "1"})"},
      {[](Json& tree) { tree.add(tree.front().first, 2); }, R"("P": {"Q": "2"})"},
      {[](Json& tree) { tree.put_child(tree.front().first, Json("c")); }, R"("P": {"Q": "c"})"},
      {[](Json& tree) { tree.add_child(tree.front().second.data(), tree.front().second); }, R"("P": {"Q": "P.Q"})"},
  };
  const auto filled = [](std::string json, const std::string& first, const std::string& second) {
    for (std::size_t at; (at = json.find_first_of("PQ")) != std::string::npos;) {
      json.replace(at, 1, json[at] == 'P' ? first : second);
    }
    return ParseJson(json);
  };
  for (const auto& [first, second] : {std::pair{"x", "y"}, {"a key longer than inline", "and a second one"}}) {
    for (const auto& [change, added] : changes) {
      Json tree = filled(R"({"P.Q": "P.Q"})", first, second);
      change(tree);
      EXPECT_EQ(Describe(tree), Describe(filled(std::string(R"({"P.Q": "P.Q", )") + added + "}", first, second)))
          << first << " " << added;
    }
    Json tree = filled(R"({"P": 1, "Q": 2, "Q": 3, "P": 4, "Q": 5})", first, second);
    EXPECT_EQ(tree.erase(tree.front().first), 2U);
    EXPECT_EQ(Describe(tree), Describe(filled(R"({"Q": 2, "Q": 3, "Q": 5})", first, second)));
    EXPECT_EQ(tree.erase(tree.back().first), 3U);
    EXPECT_TRUE(tree.empty());
  }
}

TEST(Json, ValuesWithAndWithoutFallback) {
  const Json root = ParseJson(R"({"n": " 12 ", "t": "true", "big": "300", "neg": "-1", "f": "2.5", "s": "text"})");
  EXPECT_EQ(root.get<int>("n"), 12);
  EXPECT_EQ(root.get("t", false), true);
  EXPECT_EQ(root.get<std::uint8_t>("big", 7), 7);
  EXPECT_EQ(root.get<unsigned>("neg"), 4294967295U);
  EXPECT_EQ(root.get<double>("f"), 2.5);
  EXPECT_EQ(root.get("missing", "fallback"), "fallback");
  EXPECT_EQ(root.get_optional<int>("s"), std::nullopt);
  EXPECT_THAT([&] { root.get<int>("s"); }, ::testing::ThrowsMessage<JsonBadData>(HasSubstr("conversion of data")));
  EXPECT_THAT([&] { root.get<int>("a.b"); }, ::testing::ThrowsMessage<JsonBadPath>("No such node (a.b)"));
}

}  // namespace
}  // namespace quorin
