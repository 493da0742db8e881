// The three-way merge of user records on any bytes: every field of the result is the edited
// one where the edit changed it, else the one on disk; flags bit by bit; nothing else.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/record_merge.h"

namespace {

tb::UserRecordBytes Take(FuzzedDataProvider& input) {
  tb::UserRecordBytes bytes{};
  const std::size_t n = input.ConsumeData(bytes.data(), bytes.size());
  (void)n;
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const tb::UserRecordBytes shown = Take(input);
  // The edit and the other write as changes of the record as shown, so that equal bytes are common.
  tb::UserRecordBytes edited = shown;
  tb::UserRecordBytes onDisk = shown;
  while (input.remaining_bytes() > 0) {
    tb::UserRecordBytes& target = input.ConsumeBool() ? edited : onDisk;
    target[input.ConsumeIntegralInRange<std::size_t>(0, tb::kUserRecordSize - 1)] = input.ConsumeIntegral<std::uint8_t>();
  }
  const tb::UserRecordBytes merged = tb::MergeUserRecord(shown, edited, onDisk);
  for (const tb::MergeField& field : tb::UserRecordMergeFields()) {
    const std::uint8_t* s = shown.data() + field.offset;
    const std::uint8_t* e = edited.data() + field.offset;
    const std::uint8_t* d = onDisk.data() + field.offset;
    const std::uint8_t* m = merged.data() + field.offset;
    switch (field.unit) {
      case tb::MergeUnit::Whole: {
        const bool changed = std::memcmp(e, s, field.size) != 0;
        if (std::memcmp(m, changed ? e : d, field.size) != 0) std::abort();
        break;
      }
      case tb::MergeUnit::Bits:
      case tb::MergeUnit::Bytes:
        for (std::size_t i = 0; i < field.size; ++i) {
          const std::uint8_t changed = field.unit == tb::MergeUnit::Bits ? e[i] ^ s[i] : (e[i] != s[i] ? 0xFF : 0);
          if (m[i] != ((d[i] & ~changed) | (e[i] & changed))) std::abort();
        }
        break;
    }
  }
  // Nothing edited: the disk's record; nothing written meanwhile: the edited one.
  if (edited == shown && merged != onDisk) std::abort();
  if (onDisk == shown && merged != edited) std::abort();
  // Merging the result again changes nothing.
  if (tb::MergeUserRecord(shown, edited, merged) != merged) std::abort();
  return 0;
}
