#include "listing/name_sort.h"

#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <utility>
#include <random>
#include <string>
#include <vector>

#include "core/conversions.h"

namespace tb {
namespace {

// The listing's sort as it was first written down: slots 1 to n, both keys formed anew for
// every comparison, names and indexes exchanged together.
std::vector<std::int32_t> LiteralShellSort(const std::vector<std::string>& names) {
  const int n = static_cast<int>(names.size());
  std::vector<std::string> name(n + 1);
  std::vector<std::int32_t> index(n + 1);
  for (int k = 1; k <= n; ++k) {
    name[k] = names[k - 1];
    index[k] = k - 1;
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
  return std::vector<std::int32_t>(index.begin() + 1, index.end());
}

NameKeys KeysOf(const std::vector<std::string>& names) {
  NameKeys keys;
  for (const std::string& name : names) keys.Add(name);
  return keys;
}

std::vector<std::int32_t> Sorted(const std::vector<std::string>& names) {
  bool abortFlag = false;
  std::vector<std::int32_t> order = SortNameKeys(KeysOf(names), abortFlag, [](bool&) {});
  EXPECT_FALSE(abortFlag);
  return order;
}

TEST(SortNameKeys, GivesExactlyTheOrderOfTheShellSortOnNamesWithManyEqualKeys) {
  // Few distinct keys, so equal keys meet often and the order among them shows; blanks,
  // no blank, lower case and bytes above 127 (code page 437) among them.
  const std::vector<std::string> pool = {"JOHN SMITH", "ANN SMITH", "zed smith", "SYSOP", "MARY ANN LEE",
                                         "ANN LEE", "BOB ", "SMITH", "\x8e" "MIL \x99ZAL", "A B", "A  B", "",
                                         // Keys alike in their first 8 bytes, a zero byte among them.
                                         "X JACKSON", "Y JACKSON", std::string("A JACKSON\0", 10),
                                         "A JACKSONVILLE",
                                         // Keys that begin other keys.
                                         "A SMIT", "AB SMITH", "A SMITHSON", "B SMITH", " SMITH", "SMITH ",
                                         // Keys that differ only by zero bytes at their end.
                                         std::string("AB\0 SMITH", 9), std::string("SYSOP\0", 6),
                                         // Long keys that differ only near their end (30 characters).
                                         "ALEXANDRAA MCCLINTOCK-SMYTHES", "ALEXANDRAB MCCLINTOCK-SMYTHES",
                                         "ALEXANDRAB MCCLINTOCK-SMYTHEST"};
  std::mt19937 random(1990);
  for (const int n : {0, 1, 2, 3, 7, 64, 1000, 1024, 3001, 4096}) {
    SCOPED_TRACE(n);
    std::vector<std::string> names;
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    for (int k = 0; k < n; ++k) names.push_back(pool[pick(random)]);
    EXPECT_EQ(Sorted(names), LiteralShellSort(names));
  }
}

TEST(SortNameKeys, MostlyDistinctNamesGiveTheShellSortsOrder) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> letter('A', 'E');
  for (const int n : {500, 2048, 5000}) {
    SCOPED_TRACE(n);
    std::vector<std::string> names;
    for (int k = 0; k < n; ++k) {
      std::string name;
      for (int c = 0; c < 4; ++c) name.push_back(static_cast<char>(letter(random)));
      name += ' ';
      for (int c = 0; c < 5; ++c) name.push_back(static_cast<char>(letter(random)));
      names.push_back(name);
    }
    EXPECT_EQ(Sorted(names), LiteralShellSort(names));
  }
}

// The same loop on the ranks of the keys (their places among the distinct keys, std::string's
// order), for sizes where the text comparisons of the literal loop take too long.
std::vector<std::int32_t> LiteralShellSortOnRanks(const std::vector<std::string>& names) {
  std::map<std::string, int> ranks;
  for (const std::string& name : names) ranks[LastFirstName(name)] = 0;
  int next = 0;
  for (auto& [key, rank] : ranks) rank = next++;
  const int n = static_cast<int>(names.size());
  std::vector<std::pair<int, std::int32_t>> slot(n + 1);
  for (int k = 1; k <= n; ++k) slot[k] = {ranks[LastFirstName(names[k - 1])], k - 1};
  for (int gap = n / 2; gap > 0; gap /= 2) {
    for (int i = gap + 1; i <= n; ++i) {
      for (int j = i - gap; j > 0 && slot[j].first > slot[j + gap].first; j -= gap) std::swap(slot[j], slot[j + gap]);
    }
  }
  std::vector<std::int32_t> order;
  for (int k = 1; k <= n; ++k) order.push_back(slot[k].second);
  return order;
}

TEST(SortNameKeys, OrderThatMakesTheInsertionsQuadraticStaysFastAndExact) {
  // Halving gaps never compare even and odd slots before the last pass: with the larger keys
  // in the even slots, that pass alone would move each name about n / 4 places. Equal keys on
  // both sides show that the pass still leaves equal keys in the order the insertions would.
  for (const int n : {2048, 16384}) {
    SCOPED_TRACE(n);
    std::vector<std::string> names;
    for (int k = 0; k < n; ++k) names.push_back(std::to_string((k / 2) % 97 + 100) + (k % 2 == 0 ? " ZED" : " ADAMS"));
    int polls = 0;
    bool abortFlag = false;
    const std::vector<std::int32_t> order = SortNameKeys(KeysOf(names), abortFlag, [&polls](bool&) { ++polls; });
    EXPECT_EQ(order, n <= 2048 ? LiteralShellSort(names) : LiteralShellSortOnRanks(names));
    // About n * n / 8 exchanges in the last pass would take n * n / 32,768 polls.
    EXPECT_LT(polls, n / 50);
  }
}

TEST(SortNameKeys, AlikeAndEmptyNamesKeepTheFileOrderAtLinearCost) {
  for (const std::string name : {"JOHN SMITH", ""}) {
    SCOPED_TRACE(name);
    const int n = 200000;
    int polls = 0;
    bool abortFlag = false;
    const std::vector<std::int32_t> order =
        SortNameKeys(KeysOf(std::vector<std::string>(n, name)), abortFlag, [&polls](bool&) { ++polls; });
    std::vector<std::int32_t> fileOrder(n);
    std::iota(fileOrder.begin(), fileOrder.end(), 0);
    EXPECT_EQ(order, fileOrder);
    // 17 passes of n comparisons and a merge sort of n log n: well under 2,000 polls.
    EXPECT_LT(polls, 2000);
  }
}

TEST(SortNameKeys, DistinctNamesAreSimplyInKeyOrder) {
  std::vector<std::string> names;
  std::mt19937 random(31);
  for (int k = 0; k < 3000; ++k) names.push_back(std::to_string(random() % 1000000) + " X" + std::to_string(k));
  EXPECT_EQ(Sorted(names), LiteralShellSort(names));
}

TEST(SortNameKeys, KeysAreCaseSensitiveAndANameWithoutABlankComesFirst) {
  EXPECT_EQ(Sorted({"JOHN SMITH", "zed smith", "ANN SMITH", "SYSOP"}), (std::vector<std::int32_t>{3, 2, 0, 1}));
}

TEST(SortNameKeys, AbortKeyStopsTheSortAtOnce) {
  std::vector<std::string> names;
  // Pairs of equal names, so that the Shell sort's exchanges decide their order.
  for (int k = 0; k < 5000; ++k) names.push_back("USER " + std::to_string(2500 - k / 2));
  // The third look at the keyboard finds Esc.
  int polls = 0;
  bool abortFlag = false;
  const std::vector<std::int32_t> stopped = SortNameKeys(KeysOf(names), abortFlag, [&polls](bool& flag) {
    if (++polls == 3) flag = true;
  });
  EXPECT_TRUE(abortFlag);
  EXPECT_EQ(polls, 3);
  EXPECT_TRUE(stopped.empty());  // nothing of the half-done sort is taken

  // The sort asks often: every few thousand steps, so the poll's clock decides.
  polls = 0;
  abortFlag = false;
  const std::vector<std::int32_t> whole = SortNameKeys(KeysOf(names), abortFlag, [&polls](bool&) { ++polls; });
  EXPECT_FALSE(abortFlag);
  EXPECT_GT(polls, 20);
  EXPECT_EQ(whole, LiteralShellSort(names));
}

}  // namespace
}  // namespace tb
