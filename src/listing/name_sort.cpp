#include "listing/name_sort.h"

#include <cstring>
#include <utility>

#include "core/conversions.h"

namespace tb {

namespace {

// A name's key, formed once: its first 8 bytes as one big-endian number (zero-filled), which
// decides most comparisons alone, where the whole key lies in the keys' text, and the slot of
// the table it belongs to. The sort exchanges these small records in place.
struct SortKey {
  std::uint64_t prefix = 0;
  std::uint32_t offset = 0;
  std::uint16_t length = 0;
  std::int32_t slot = 0;
};

// By character codes from the first on; the shorter is smaller when it begins the longer.
// Differing prefixes order the keys as their bytes do (a zero fill is below every byte but a
// zero, and equal prefixes fall through to the whole comparison).
bool Greater(const SortKey& x, const SortKey& y, const char* text) {
  if (x.prefix != y.prefix) return x.prefix > y.prefix;
  const std::size_t common = x.length < y.length ? x.length : y.length;
  const int order = std::memcmp(text + x.offset, text + y.offset, common);
  if (order != 0) return order > 0;
  return x.length > y.length;
}

}  // namespace

void SortNameTable(NameTable& table, bool& abortFlag, const std::function<void(bool&)>& pollAbort) {
  const std::int64_t n = static_cast<std::int64_t>(table.names.size());
  std::vector<SortKey> keys(table.names.size());
  std::string text;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const std::string key = LastFirstName(table.names[k]);
    SortKey& sortKey = keys[k];
    for (std::size_t i = 0; i < 8; ++i) {
      sortKey.prefix = (sortKey.prefix << 8) | (i < key.size() ? static_cast<std::uint8_t>(key[i]) : 0u);
    }
    sortKey.offset = static_cast<std::uint32_t>(text.size());
    sortKey.length = static_cast<std::uint16_t>(key.size());
    sortKey.slot = static_cast<std::int32_t>(k);
    text += key;
  }

  std::int64_t comparisons = 0;
  for (std::int64_t gap = n / 2; gap > 0; gap /= 2) {
    for (std::int64_t i = gap; i < n; ++i) {
      for (std::int64_t j = i - gap; j >= 0; j -= gap) {
        if (comparisons++ % kComparisonsPerPoll == 0) {
          pollAbort(abortFlag);
          if (abortFlag) return;
        }
        if (!Greater(keys[static_cast<std::size_t>(j)], keys[static_cast<std::size_t>(j + gap)], text.data())) break;
        std::swap(keys[static_cast<std::size_t>(j)], keys[static_cast<std::size_t>(j + gap)]);
      }
    }
  }

  NameTable sorted;
  sorted.names.reserve(keys.size());
  sorted.indexes.reserve(keys.size());
  for (const SortKey& key : keys) {
    sorted.names.push_back(std::move(table.names[static_cast<std::size_t>(key.slot)]));
    sorted.indexes.push_back(table.indexes[static_cast<std::size_t>(key.slot)]);
  }
  table = std::move(sorted);
}

}  // namespace tb
