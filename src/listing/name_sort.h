#pragma once
// The order of the sorted listing: Shell's sort with halving gaps on the last-name-first forms
// of the names, by character codes and case-sensitive. It is not stable; TBUSERS.TXT's order is
// exactly what its sequence of exchanges gives, and the sysop and tb2pcb see that order.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tb {

// The last-name-first keys of the names to sort, each formed once. Slot k is the k-th name added.
class NameKeys {
 public:
  // A key as four big-endian numbers of 8 bytes each, zero-filled (a key has at most 32
  // bytes: a name of 30 and ", "), its length and its slot. Compared number by number and
  // then by length, keys order as their texts do.
  struct Key {
    std::uint64_t words[4] = {0, 0, 0, 0};
    std::uint32_t length = 0;
    std::uint32_t slot = 0;
  };
  static constexpr std::size_t kMaxKeyBytes = sizeof(Key::words);

  void Reserve(std::size_t names) { keys_.reserve(names); }
  void Add(std::string_view name);
  std::size_t Size() const { return keys_.size(); }
  std::vector<Key>& Keys() { return keys_; }

 private:
  std::vector<Key> keys_;
  std::string scratch_;
};

// The work of the sort between two calls of its pollAbort: a few microseconds.
inline constexpr std::int64_t kSortStepsPerPoll = 4096;

// The slots of keys in the listing's order. pollAbort is called before the first step and then
// at least once in kSortStepsPerPoll steps; once it has set abortFlag the sort returns at once,
// with nothing. The keys (used up) are ranked once by a merge sort, and the Shell sort's exchanges run on
// the ranks: O(n log n) for the ranks, and each pass of the Shell sort is, chain by chain, an
// insertion sort that never exchanges equal keys, i.e. a stable sort of each chain; a pass
// whose insertions grow too long is finished by a stable merge sort of its chains, which gives
// the same order.
std::vector<std::int32_t> SortNameKeys(NameKeys&& keys, bool& abortFlag,
                                       const std::function<void(bool&)>& pollAbort);

}  // namespace tb
