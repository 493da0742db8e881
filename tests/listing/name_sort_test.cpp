#include "listing/name_sort.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/conversions.h"

namespace tb {
namespace {

// The listing's sort as it was first written down: slots 1 to n, both keys formed anew for
// every comparison, names and indexes exchanged together.
NameTable LiteralShellSort(NameTable table) {
  const int n = static_cast<int>(table.names.size());
  std::vector<std::string> name(n + 1);
  std::vector<std::int32_t> index(n + 1);
  for (int k = 1; k <= n; ++k) {
    name[k] = table.names[k - 1];
    index[k] = table.indexes[k - 1];
  }
  int gap = n / 2;
  while (gap > 0) {
    for (int i = gap + 1; i <= n; ++i) {
      int j = i - gap;
      while (j > 0) {
        if (LastFirstName(name[j]) > LastFirstName(name[j + gap])) {
          std::swap(name[j], name[j + gap]);
          std::swap(index[j], index[j + gap]);
          j = j - gap;
        } else {
          j = 0;
        }
      }
    }
    gap = gap / 2;
  }
  NameTable sorted;
  for (int k = 1; k <= n; ++k) {
    sorted.names.push_back(name[k]);
    sorted.indexes.push_back(index[k]);
  }
  return sorted;
}

NameTable TableOf(const std::vector<std::string>& names) {
  NameTable table;
  for (std::size_t k = 0; k < names.size(); ++k) {
    table.names.push_back(names[k]);
    table.indexes.push_back(static_cast<std::int32_t>(k));
  }
  return table;
}

void NoKey(bool&) {}

TEST(SortNameTable, GivesExactlyTheOrderOfTheShellSortOnNamesWithManyEqualKeys) {
  // Few distinct keys, so equal keys meet often and the order among them shows; blanks,
  // no blank, lower case and bytes above 127 (code page 437) among them.
  const std::vector<std::string> pool = {"JOHN SMITH", "ANN SMITH", "zed smith", "SYSOP", "MARY ANN LEE",
                                         "ANN LEE", "BOB ", "SMITH", "\x8e" "MIL \x99ZAL", "A B", "A  B", "",
                                         // Keys alike in their first 8 bytes, a zero byte among them.
                                         "X JACKSON", "Y JACKSON", std::string("A JACKSON\0", 10),
                                         "A JACKSONVILLE"};
  std::mt19937 random(1990);
  for (const int n : {0, 1, 2, 3, 7, 64, 1000, 3001}) {
    SCOPED_TRACE(n);
    std::vector<std::string> names;
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    for (int k = 0; k < n; ++k) names.push_back(pool[pick(random)]);
    NameTable fast = TableOf(names);
    bool abortFlag = false;
    SortNameTable(fast, abortFlag, NoKey);
    EXPECT_FALSE(abortFlag);
    const NameTable literal = LiteralShellSort(TableOf(names));
    EXPECT_EQ(fast.indexes, literal.indexes);
    EXPECT_EQ(fast.names, literal.names);
  }
}

TEST(SortNameTable, KeysAreCaseSensitiveAndANameWithoutABlankComesFirst) {
  NameTable table = TableOf({"JOHN SMITH", "zed smith", "ANN SMITH", "SYSOP"});
  bool abortFlag = false;
  SortNameTable(table, abortFlag, NoKey);
  EXPECT_EQ(table.names, (std::vector<std::string>{"SYSOP", "ANN SMITH", "JOHN SMITH", "zed smith"}));
  EXPECT_EQ(table.indexes, (std::vector<std::int32_t>{3, 2, 0, 1}));
}

TEST(SortNameTable, AbortKeyStopsTheSortAtOnceAndAnyOtherKeyDoesNot) {
  std::vector<std::string> names;
  for (int k = 0; k < 5000; ++k) names.push_back("USER " + std::to_string(5000 - k));
  // The third look at the keyboard finds Esc.
  NameTable table = TableOf(names);
  int polls = 0;
  bool abortFlag = false;
  SortNameTable(table, abortFlag, [&polls](bool& flag) {
    if (++polls == 3) flag = true;
  });
  EXPECT_TRUE(abortFlag);
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(table.indexes.front(), 0);  // nothing of the half-done sort is taken

  // The keyboard is looked at often enough to stop within a few hundred comparisons.
  NameTable whole = TableOf(names);
  polls = 0;
  abortFlag = false;
  SortNameTable(whole, abortFlag, [&polls](bool&) { ++polls; });
  EXPECT_FALSE(abortFlag);
  EXPECT_GT(polls, 100);
  EXPECT_EQ(whole.indexes, LiteralShellSort(TableOf(names)).indexes);
}

}  // namespace
}  // namespace tb
