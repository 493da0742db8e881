#pragma once
// The duplicate search's key table, and how its equal pairs are found without comparing every
// pair: equal keys get one number as they are read, and each number's entries are then laid
// out side by side, so the pairs come out in the double loop's order at the cost of a walk.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "core/user_record.h"

namespace tb {

// A record's compared field as one value: its length and up to 14 characters, the rest zero,
// so two keys are equal exactly when the stored texts are (same length, same bytes, case
// counting). A length byte above the field's width counts as the width.
struct DuplicateKey {
  std::array<std::uint64_t, 2> words{};
  bool operator==(const DuplicateKey& other) const {
    return words[0] == other.words[0] && words[1] == other.words[1];
  }
};

// Offset and width of the field that a DuplicateKind compares (password, birth date, phone).
struct KeyField {
  std::size_t offset = user_field::kPassword.offset;
  std::size_t width = TextWidth(user_field::kPassword);
};
KeyField KeyFieldOf(DuplicateKind kind);

namespace key_detail {

inline constexpr std::size_t kKeyBytes = sizeof(DuplicateKey);
inline constexpr std::size_t kWidestField = std::max(
    {TextWidth(user_field::kPassword), TextWidth(user_field::kBirthDate), TextWidth(user_field::kPhoneNumber)});

// A key is read as the 16 bytes from the field's length byte on, which always lie inside the
// record; the bytes behind the text are then masked off.
static_assert(kKeyBytes == 16 && kWidestField + 1 <= kKeyBytes);
static_assert(user_field::kPassword.offset + kKeyBytes <= kUserRecordSize &&
              user_field::kBirthDate.offset + kKeyBytes <= kUserRecordSize &&
              user_field::kPhoneNumber.offset + kKeyBytes <= kUserRecordSize);

// For each length, the bytes of the length and the text set, the rest clear.
constexpr std::array<DuplicateKey, kWidestField + 1> MakeMasks() {
  std::array<DuplicateKey, kWidestField + 1> masks{};
  for (std::size_t length = 0; length <= kWidestField; ++length) {
    std::array<std::uint8_t, kKeyBytes> bytes{};
    for (std::size_t k = 0; k <= length; ++k) bytes[k] = 0xFF;
    masks[length] = std::bit_cast<DuplicateKey>(bytes);
  }
  return masks;
}
inline constexpr std::array<DuplicateKey, kWidestField + 1> kMasks = MakeMasks();

}  // namespace key_detail

// The key of one record's bytes (kUserRecordSize of them), for a field of KeyFieldOf. Inline:
// the search forms one for every record of the file.
inline DuplicateKey KeyOf(const std::uint8_t* record, KeyField field) {
  using namespace key_detail;
  const std::uint8_t* stored = record + field.offset;
  const std::size_t length = std::min<std::size_t>({stored[0], field.width, kWidestField});
  std::array<std::uint8_t, kKeyBytes> bytes;
  std::memcpy(bytes.data(), stored, kKeyBytes);
  bytes[0] = static_cast<std::uint8_t>(length);
  DuplicateKey key = std::bit_cast<DuplicateKey>(bytes);
  key.words[0] &= kMasks[length].words[0];
  key.words[1] &= kMasks[length].words[1];
  return key;
}

// Numbers the distinct keys in the order they first come: equal keys, and only those, get the
// same number, from 0.
class KeyNumbering {
 public:
  explicit KeyNumbering(std::size_t expectedKeys = 0);
  std::int32_t NumberOf(const DuplicateKey& key);
  // NumberOf of count keys into numbers: the same, with the table's memory fetched ahead.
  void NumberEach(const DuplicateKey* keys, std::size_t count, std::int32_t* numbers);
  std::int32_t Distinct() const { return static_cast<std::int32_t>(distinct_.size()); }

 private:
  void Grow();
  void SizeSlots(std::size_t slots);
  std::int32_t NumberWithHash(const DuplicateKey& key, std::uint64_t hash);
  // Open addressing, at most half full: a slot holds a key's number plus one (0: empty).
  std::vector<std::uint32_t> slots_;
  int shift_ = 63;  // the slot of a hash is its bits from this one up
  std::vector<DuplicateKey> distinct_;
};

// The key table: the number of each entry's key (entry k of the search is record k).
struct KeyTable {
  std::vector<std::int32_t> numbers;
  std::int32_t distinct = 0;
};

// Every pair (i, j), i < j, of entries with equal keys, in the order of the double loop
// "for i ascending, for j > i ascending", in time proportional to the entries and the pairs.
class EqualPairs {
 public:
  explicit EqualPairs(const KeyTable& table);

  // Calls visit(i, partners) for each entry i that has partners: the entries j > i with its
  // key, ascending, as a span. Stops when a visit returns false, and then returns false.
  template <typename Visit>
  bool ForEachFirst(Visit&& visit) const {
    for (std::size_t f = 1; f < firstsSize_; ++f) {
      const First& first = firsts_[f];
      const std::span<const std::int32_t> partners(entries_.get() + first.from,
                                                   static_cast<std::size_t>(first.end - first.from));
      if (!visit(first.entry, partners)) return false;
    }
    return true;
  }

  // Calls visit(i, j) for each pair while it returns true; false when a visit stopped it.
  template <typename Visit>
  bool ForEach(Visit&& visit) const {
    return ForEachFirst([&](std::int32_t i, std::span<const std::int32_t> partners) {
      for (const std::int32_t j : partners) {
        if (!visit(i, j)) return false;
      }
      return true;
    });
  }

 private:
  // An entry that has partners, and where they lie in entries_: [from, end).
  struct First {
    std::int32_t entry, from, end;
  };
  // Not cleared when made: every place is written before it is read.
  std::unique_ptr<std::int32_t[]> entries_;  // entry indexes, key by key, ascending within each key
  std::unique_ptr<First[]> firsts_;          // from place 1: the entries that have partners, ascending
  std::size_t firstsSize_ = 0;
};

}  // namespace tb
