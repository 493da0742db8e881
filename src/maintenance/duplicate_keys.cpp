#include "maintenance/duplicate_keys.h"

#include <algorithm>
#include <bit>
#include <cstring>


namespace tb {

namespace {

std::uint64_t HashOf(const DuplicateKey& key) {
  std::uint64_t h = (key.words[0] ^ (key.words[1] * 0x9E3779B97F4A7C15ULL)) * 0xC2B2AE3D27D4EB4FULL;
  return h ^ (h >> 29);
}

}  // namespace

KeyField KeyFieldOf(DuplicateKind kind) {
  const UserField& field = DuplicateKeyField(kind);
  return {field.offset, TextWidth(field)};
}

KeyNumbering::KeyNumbering(std::size_t expectedKeys) {
  std::size_t slots = 16;
  while (slots < 2 * expectedKeys) slots *= 2;
  SizeSlots(slots);
  distinct_.reserve(expectedKeys);
}

void KeyNumbering::SizeSlots(std::size_t slots) {
  slots_.assign(slots, 0);
  const int bits = std::countr_zero(slots);
  shift_ = 64 - bits;
}

void KeyNumbering::Grow() {
  SizeSlots(slots_.size() * 2);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t number = 0; number < distinct_.size(); ++number) {
    std::size_t slot = static_cast<std::size_t>(HashOf(distinct_[number]) >> shift_);
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<std::uint32_t>(number + 1);
  }
}

std::int32_t KeyNumbering::NumberOf(const DuplicateKey& key) { return NumberWithHash(key, HashOf(key)); }

void KeyNumbering::NumberEach(const DuplicateKey* keys, std::size_t count, std::int32_t* numbers) {
  // A block at a time: the slots of all its keys are asked for first, so the memory of the
  // table comes in while the keys before are numbered.
  constexpr std::size_t kBlock = 64;
  std::array<std::uint64_t, kBlock> hashes;
  for (std::size_t first = 0; first < count; first += kBlock) {
    const std::size_t n = std::min(kBlock, count - first);
    for (std::size_t k = 0; k < n; ++k) {
      hashes[k] = HashOf(keys[first + k]);
      __builtin_prefetch(&slots_[static_cast<std::size_t>(hashes[k] >> shift_)]);
    }
    for (std::size_t k = 0; k < n; ++k) numbers[first + k] = NumberWithHash(keys[first + k], hashes[k]);
  }
}

std::int32_t KeyNumbering::NumberWithHash(const DuplicateKey& key, std::uint64_t hash) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = static_cast<std::size_t>(hash >> shift_);
  for (;;) {
    const std::uint32_t entry = slots_[slot];
    if (entry == 0) break;
    if (distinct_[entry - 1] == key) return static_cast<std::int32_t>(entry - 1);
    slot = (slot + 1) & mask;
  }
  const auto number = static_cast<std::uint32_t>(distinct_.size());
  distinct_.push_back(key);
  slots_[slot] = number + 1;
  if (2 * distinct_.size() > slots_.size()) Grow();
  return static_cast<std::int32_t>(number);
}

EqualPairs::EqualPairs(const KeyTable& table) {
  // A counting sort of the entries by key number: each key's entries side by side, in entry
  // order. Filled from the last entry back, each key's count ends where its entries begin.
  const std::vector<std::int32_t>& numbers = table.numbers;
  struct Place {
    std::int32_t next = 0, end = 0;
  };
  std::vector<Place> places(static_cast<std::size_t>(table.distinct));
  for (const std::int32_t number : numbers) ++places[static_cast<std::size_t>(number)].end;
  std::int32_t end = 0;
  std::size_t keysUsed = 0;
  for (Place& place : places) {
    keysUsed += place.end > 0 ? 1 : 0;
    end += place.end;
    place.end = end;
    place.next = end;
  }
  // Every entry but the last of its key has partners: the entries after it in its key's run.
  // Those are written down in the same pass, from the back, without a branch on whether an
  // entry has partners (most have none, in no order a processor could guess): each entry is
  // written at the free place, which moves on only when it has partners. Place 0 is spare: it
  // takes the writes of the entries without partners that come after the last one with.
  const std::size_t n = numbers.size();
  const std::size_t withPartners = n - keysUsed;
  entries_.reset(new std::int32_t[n]);
  firstsSize_ = withPartners + 1;
  firsts_.reset(new First[firstsSize_]);
  std::size_t free = withPartners;
  for (std::size_t i = n; i-- > 0;) {
    Place& place = places[static_cast<std::size_t>(numbers[i])];
    const std::int32_t at = --place.next;
    entries_[static_cast<std::size_t>(at)] = static_cast<std::int32_t>(i);
    firsts_[free] = First{static_cast<std::int32_t>(i), at + 1, place.end};
    free -= at + 1 < place.end ? 1 : 0;
  }
}

}  // namespace tb
