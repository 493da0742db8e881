#include "listing/name_sort.h"

#include <algorithm>
#include <utility>

#include "core/conversions.h"

namespace tb {

namespace {

using Key = NameKeys::Key;

// By character codes from the first on; the shorter is smaller when it begins the longer.
// Differing words order the keys as their bytes do (a zero fill is below every byte but a
// zero, and keys equal in all their words differ only in zero bytes at the end, so the
// shorter is the beginning of the longer).
bool Less(const Key& x, const Key& y) {
  for (int w = 0; w < 4; ++w) {
    if (x.words[w] != y.words[w]) return x.words[w] < y.words[w];
  }
  return x.length < y.length;
}

bool Equal(const Key& x, const Key& y) {
  return x.words[0] == y.words[0] && x.words[1] == y.words[1] && x.words[2] == y.words[2] &&
         x.words[3] == y.words[3] && x.length == y.length;
}

// Counts the sort's steps and looks for the abort key once in kSortStepsPerPoll of them.
class Steps {
 public:
  Steps(bool& abortFlag, const std::function<void(bool&)>& pollAbort) : abortFlag_(abortFlag), pollAbort_(pollAbort) {}
  // True when the sort is to stop.
  bool Take(std::int64_t steps = 1) {
    left_ -= steps;
    if (left_ > 0) return false;
    left_ = kSortStepsPerPoll;
    pollAbort_(abortFlag_);
    return abortFlag_;
  }

 private:
  bool& abortFlag_;
  const std::function<void(bool&)>& pollAbort_;
  std::int64_t left_ = 0;  // the first step looks
};

// Runs of this many items are sorted alone (std::stable_sort) before they are merged.
constexpr std::size_t kRunLength = 4096;

// A stable sort of items by less, merging runs bottom-up through scratch. False when stopped.
template <typename T, typename LessFn>
bool StableMergeSort(std::vector<T>& items, std::vector<T>& scratch, LessFn less, Steps& steps) {
  const std::size_t n = items.size();
  for (std::size_t from = 0; from < n; from += kRunLength) {
    const std::size_t end = std::min(n, from + kRunLength);
    std::stable_sort(items.begin() + static_cast<std::ptrdiff_t>(from), items.begin() + static_cast<std::ptrdiff_t>(end), less);
    if (steps.Take(static_cast<std::int64_t>(end - from) * 12)) return false;
  }
  scratch.resize(n);
  for (std::size_t width = kRunLength; width < n; width *= 2) {
    for (std::size_t from = 0; from < n; from += 2 * width) {
      const std::size_t middle = std::min(n, from + width);
      const std::size_t end = std::min(n, from + 2 * width);
      std::size_t a = from, b = middle, out = from;
      while (a < middle && b < end) {
        // Ties from the left run first: that keeps the sort stable.
        scratch[out++] = less(items[b], items[a]) ? items[b++] : items[a++];
        if ((out & 1023) == 0 && steps.Take(1024)) return false;
      }
      while (a < middle) scratch[out++] = items[a++];
      while (b < end) scratch[out++] = items[b++];
    }
    items.swap(scratch);
  }
  return true;
}

// A slot and the rank of its key: equal keys, and only those, have equal ranks, and ranks
// order as the keys do. The rank is compared, the slot rides along.
using Ranked = std::uint64_t;
std::uint32_t RankOf(Ranked item) { return static_cast<std::uint32_t>(item >> 32); }
bool RankLess(Ranked x, Ranked y) { return RankOf(x) < RankOf(y); }

// The ranked slots in their order of the file.
bool RankKeys(std::vector<Key>& keys, std::vector<Ranked>& ranked, Steps& steps) {
  {
    std::vector<Key> scratch;
    if (!StableMergeSort(keys, scratch, Less, steps)) return false;
  }
  ranked.resize(keys.size());
  std::uint64_t rank = 0;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (k > 0 && !Equal(keys[k - 1], keys[k])) ++rank;
    ranked[keys[k].slot] = (rank << 32) | keys[k].slot;
  }
  return true;
}

enum class PassEnd { kDone, kStopped, kTooLong };

// One pass of the Shell sort with this gap, exchange by exchange as the listing has always
// made it, until its exchanges pass 16 per name (an order that makes the insertions quadratic).
PassEnd InsertionPass(std::vector<Ranked>& items, std::size_t gap, Steps& steps) {
  const std::size_t n = items.size();
  const std::int64_t budget = 16 * static_cast<std::int64_t>(n) + kSortStepsPerPoll;
  std::int64_t exchanges = 0;
  for (std::size_t i = gap; i < n; ++i) {
    if (steps.Take()) return PassEnd::kStopped;
    const Ranked item = items[i];
    const std::uint32_t rank = RankOf(item);
    if (RankOf(items[i - gap]) <= rank) continue;
    // The exchanges that carry item down its chain, as shifts: each slot it passes moves up
    // by one gap, and the item lands where the first rank not above its own stops it.
    std::size_t j = i;
    std::int64_t moved = 0;
    do {
      items[j] = items[j - gap];
      j -= gap;
      ++moved;
    } while (j >= gap && RankOf(items[j - gap]) > rank);
    items[j] = item;
    exchanges += moved;
    if (steps.Take(moved)) return PassEnd::kStopped;
    if (exchanges > budget) return PassEnd::kTooLong;
  }
  return PassEnd::kDone;
}

// The pass by insertions, finished chain by chain with a stable merge sort when they grow too
// long. The insertions never exchange equal keys, so each chain's stable sort, from wherever
// the insertions left it, is exactly the chain the pass would have left.
bool ShellPass(std::vector<Ranked>& items, std::size_t gap, Steps& steps) {
  const PassEnd end = InsertionPass(items, gap, steps);
  if (end != PassEnd::kTooLong) return end == PassEnd::kDone;
  const std::size_t n = items.size();
  std::vector<Ranked> chain;
  std::vector<Ranked> scratch;
  for (std::size_t c = 0; c < gap; ++c) {
    chain.clear();
    for (std::size_t k = c; k < n; k += gap) chain.push_back(items[k]);
    if (!StableMergeSort(chain, scratch, RankLess, steps)) return false;
    std::size_t k = c;
    for (const Ranked item : chain) {
      items[k] = item;
      k += gap;
    }
  }
  return true;
}

}  // namespace

void NameKeys::Add(std::string_view name) {
  scratch_.clear();
  AppendLastFirstName(scratch_, name);
  Key key;
  key.length = static_cast<std::uint32_t>(std::min(scratch_.size(), kMaxKeyBytes));
  for (std::size_t i = 0; i < kMaxKeyBytes; ++i) {
    const std::uint64_t byte = i < key.length ? static_cast<std::uint8_t>(scratch_[i]) : 0u;
    key.words[i / 8] = (key.words[i / 8] << 8) | byte;
  }
  key.slot = static_cast<std::uint32_t>(keys_.size());
  keys_.push_back(key);
}

std::vector<std::int32_t> SortNameKeys(NameKeys&& keys, bool& abortFlag,
                                       const std::function<void(bool&)>& pollAbort) {
  Steps steps(abortFlag, pollAbort);
  if (steps.Take()) return {};
  std::vector<Ranked> items;
  if (!RankKeys(keys.Keys(), items, steps)) return {};
  // Without two equal keys there is only one sorted order, and the ranked keys are in it: the
  // exchanges decide nothing but the order among equal keys. User names are kept unique, so
  // this is a board's usual file.
  const bool distinct = keys.Keys().empty() || RankOf(items[keys.Keys().back().slot]) == keys.Size() - 1;
  if (distinct) {
    std::vector<std::int32_t> slots(keys.Size());
    for (std::size_t k = 0; k < slots.size(); ++k) slots[k] = static_cast<std::int32_t>(keys.Keys()[k].slot);
    return slots;
  }
  keys = NameKeys{};
  for (std::size_t gap = items.size() / 2; gap > 0; gap /= 2) {
    if (!ShellPass(items, gap, steps)) return {};
  }
  std::vector<std::int32_t> slots(items.size());
  for (std::size_t k = 0; k < items.size(); ++k) slots[k] = static_cast<std::int32_t>(items[k] & 0xFFFFFFFFu);
  return slots;
}

}  // namespace tb
