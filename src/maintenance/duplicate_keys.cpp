#include "maintenance/duplicate_keys.h"

#include <algorithm>
#include <cstring>

#include "editor/record_screen.h"

namespace tb {

namespace {

std::uint64_t Mix(std::uint64_t x) {
  // The finaliser of MurmurHash3: every input bit reaches every output bit.
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

std::uint64_t HashOf(const DuplicateKey& key) { return Mix(key.words[0] ^ Mix(key.words[1])); }

}  // namespace

KeyField KeyFieldOf(int kind) {
  switch (kind) {
    case kBirthDateKind: return {user_offsets::kBirthDate, 8};
    case kPhoneKind: return {user_offsets::kPhoneNumber, 12};
    default: return {user_offsets::kPassword, 14};
  }
}

DuplicateKey KeyOf(const std::uint8_t* record, KeyField field) {
  const std::uint8_t* stored = record + field.offset;
  const std::size_t length = std::min<std::size_t>(stored[0], field.width);
  std::array<std::uint8_t, 16> bytes{};
  bytes[0] = static_cast<std::uint8_t>(length);
  std::memcpy(bytes.data() + 1, stored + 1, length);
  DuplicateKey key;
  std::memcpy(key.words.data(), bytes.data(), bytes.size());
  return key;
}

std::vector<std::int32_t> NextEqualKeys(const std::vector<DuplicateKey>& keys) {
  const auto n = static_cast<std::int32_t>(keys.size());
  std::vector<std::int32_t> next(keys.size(), -1);
  // Open addressing, at most half full: each slot holds the earliest entry seen so far of
  // its key, walking from the last entry back to the first.
  std::size_t slots = 2;
  while (slots < 2 * keys.size()) slots *= 2;
  const std::size_t mask = slots - 1;
  std::vector<std::int32_t> table(slots, -1);
  for (std::int32_t i = n - 1; i >= 0; --i) {
    const DuplicateKey& key = keys[static_cast<std::size_t>(i)];
    std::size_t slot = HashOf(key) & mask;
    while (table[slot] != -1 && !(keys[static_cast<std::size_t>(table[slot])] == key)) slot = (slot + 1) & mask;
    next[static_cast<std::size_t>(i)] = table[slot];
    table[slot] = i;
  }
  return next;
}

}  // namespace tb
