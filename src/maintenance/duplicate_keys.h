#pragma once
// The duplicate search's key table and how equal keys are found without comparing every pair.
#include <array>
#include <cstdint>
#include <vector>

#include "core/user_record.h"

namespace tb {

// A record's compared field as one value: its length and up to 14 characters, the rest zero,
// so two keys are equal exactly when the stored texts are (same length, same bytes, case
// counting). A length byte above the field's width counts as the width.
struct DuplicateKey {
  std::array<std::uint64_t, 2> words{};
  bool operator==(const DuplicateKey&) const = default;
};

// Offset and width of the field that a DuplicateKind compares (password, birth date, phone).
struct KeyField {
  std::size_t offset = user_offsets::kPassword;
  std::size_t width = 14;
};
KeyField KeyFieldOf(int kind);

// The key of one record's bytes (kUserRecordSize of them).
DuplicateKey KeyOf(const std::uint8_t* record, KeyField field);

// For each entry of the key table, the next later entry with an equal key, or -1. Following
// the links from entry i gives every j > i with key j equal to key i, ascending: so the pairs
// come out in the order of the double loop "for i, for j > i", in time proportional to the
// entries and the pairs.
std::vector<std::int32_t> NextEqualKeys(const std::vector<DuplicateKey>& keys);

// Calls visit(i, j) for every equal pair in that order while it returns true; false when a
// visit stopped it. Indexes count from 0.
template <typename Visit>
bool ForEachEqualPair(const std::vector<std::int32_t>& next, Visit&& visit) {
  const auto n = static_cast<std::int32_t>(next.size());
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t j = next[static_cast<std::size_t>(i)]; j != -1; j = next[static_cast<std::size_t>(j)]) {
      if (!visit(i, j)) return false;
    }
  }
  return true;
}

}  // namespace tb
