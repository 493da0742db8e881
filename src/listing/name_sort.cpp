#include "listing/name_sort.h"

#include <numeric>
#include <utility>

#include "core/conversions.h"

namespace tb {

void SortNameTable(NameTable& table, bool& abortFlag, const std::function<void(bool&)>& pollAbort) {
  const std::int64_t n = static_cast<std::int64_t>(table.names.size());
  std::vector<std::string> keys;
  keys.reserve(table.names.size());
  for (const std::string& name : table.names) keys.push_back(LastFirstName(name));
  // The exchanges move slots of this order; names and indexes follow it at the end.
  std::vector<std::int32_t> order(table.names.size());
  std::iota(order.begin(), order.end(), 0);

  std::int64_t comparisons = 0;
  for (std::int64_t gap = n / 2; gap > 0; gap /= 2) {
    for (std::int64_t i = gap; i < n; ++i) {
      for (std::int64_t j = i - gap; j >= 0; j -= gap) {
        if (comparisons++ % kComparisonsPerPoll == 0) {
          pollAbort(abortFlag);
          if (abortFlag) return;
        }
        // std::string compares as unsigned character codes, the shorter first on a common start.
        if (keys[static_cast<std::size_t>(order[j])] <= keys[static_cast<std::size_t>(order[j + gap])]) break;
        std::swap(order[j], order[j + gap]);
      }
    }
  }

  NameTable sorted;
  sorted.names.reserve(order.size());
  sorted.indexes.reserve(order.size());
  for (const std::int32_t slot : order) {
    sorted.names.push_back(std::move(table.names[static_cast<std::size_t>(slot)]));
    sorted.indexes.push_back(table.indexes[static_cast<std::size_t>(slot)]);
  }
  table = std::move(sorted);
}

}  // namespace tb
