#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <string>

#include "quorin/sorted_table.hpp"

namespace quorin {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using Table = SortedTable<int, std::string>;

// Entries come in the order of the configuration; the first of a key is the one that a std::map's emplace keeps.
Table MakeTable() { return Table({{30, "c"}, {10, "a"}, {20, "b"}, {10, "second a"}, {40, "d"}, {30, "second c"}}); }

TEST(SortedTable, IteratesInKeyOrderAndKeepsTheFirstOfAKey) {
  EXPECT_THAT(MakeTable(), ElementsAre(Pair(10, "a"), Pair(20, "b"), Pair(30, "c"), Pair(40, "d")));
  EXPECT_TRUE(Table().empty());
  EXPECT_EQ(Table().find(1), Table().end());
}

// The order of a configuration is any order, in long cycles as well as short ones.
TEST(SortedTable, SortsAnyOrderAsAMapWould) {
  for (const int step : {1, 7, 999, 1000}) {
    std::vector<Table::value_type> entries;
    std::map<int, std::string> expected;
    for (int i = 0; i < 1000; ++i) {
      const int key = (i * step) % 1000 / 2;  // every key twice, in an order that depends on the step
      entries.emplace_back(key, std::to_string(i));
      expected.emplace(key, std::to_string(i));
    }
    const Table table(entries);
    ASSERT_EQ(table.size(), expected.size()) << step;
    EXPECT_TRUE(std::equal(table.begin(), table.end(), expected.begin(), expected.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; }))
        << step;
  }
}

TEST(SortedTable, SearchesAsAMapDoes) {
  const Table table = MakeTable();
  for (const int key : {5, 10, 15, 20, 30, 35, 40, 45}) {
    const auto position = [&](Table::const_iterator at) { return at - table.begin(); };
    const int below =
        static_cast<int>(std::count_if(table.begin(), table.end(), [&](auto& e) { return e.first < key; }));
    const int at_most =
        static_cast<int>(std::count_if(table.begin(), table.end(), [&](auto& e) { return e.first <= key; }));
    EXPECT_EQ(position(table.lower_bound(key)), below) << key;
    EXPECT_EQ(position(table.upper_bound(key)), at_most) << key;
    EXPECT_EQ(table.count(key), key % 10 == 0 ? 1u : 0u) << key;
    EXPECT_EQ(table.find(key) != table.end(), key % 10 == 0 && key <= 40) << key;
  }
  EXPECT_EQ(table.at(30), "c");
  EXPECT_THROW(table.at(25), std::out_of_range);
}

TEST(SortedTable, AValueCanBeChangedInPlace) {
  Table table = MakeTable();
  const std::string& kept = table.at(20);
  table.at(20) = "changed";
  EXPECT_EQ(kept, "changed");
  EXPECT_EQ(table.find(20)->second, "changed");
}

}  // namespace
}  // namespace quorin
