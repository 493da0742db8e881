// The three-way merge of user records on any bytes: every field of the result is the edited
// one where the edit changed it, else the one on disk; flags bit by bit; nothing else. The
// fields are written out here, from the record's layout, rather than taken from the field
// table the merge uses, so that a wrong unit or width in that table shows.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/record_merge.h"

namespace {

enum class Unit { Whole, Bits, Bytes };

struct Field {
  std::size_t offset;
  std::size_t size;
  Unit unit;
};

// The user record's 315 bytes: texts (length byte first) and numbers merge whole, the option
// flags bit by bit, the reserved areas byte by byte.
constexpr Field kFields[] = {
    {0, 31, Unit::Whole},     // user name
    {31, 31, Unit::Whole},    // city, state
    {62, 15, Unit::Whole},    // password
    {77, 15, Unit::Whole},    // last time on
    {92, 13, Unit::Whole},    // phone number
    {105, 9, Unit::Whole},    // birth date
    {114, 2, Unit::Whole},    // security level
    {116, 4, Unit::Whole},    // uploads
    {120, 4, Unit::Whole},    // downloads
    {124, 4, Unit::Whole},    // K uploaded
    {128, 4, Unit::Whole},    // K downloaded
    {132, 2, Unit::Whole},    // times on
    {134, 2, Unit::Whole},    // time left
    {136, 2, Unit::Whole},    // message conference
    {138, 2, Unit::Whole},    // last file area
    {140, 2, Unit::Whole},    // default protocol
    {142, 1, Unit::Bits},     // option flags
    {143, 9, Unit::Whole},    // original log on
    {152, 4, Unit::Whole},    // subscription date
    {156, 108, Unit::Bytes},  // reserved
    {264, 1, Unit::Bytes},    // reserved
    {265, 1, Unit::Whole},    // scroll back
    {266, 1, Unit::Whole},    // expert mode
    {267, 1, Unit::Whole},    // locked out
    {268, 1, Unit::Whole},    // deleted
    {269, 1, Unit::Whole},    // line length
    {270, 1, Unit::Whole},    // page length
    {271, 1, Unit::Whole},    // times on today
    {272, 1, Unit::Bytes},    // reserved
    {273, 1, Unit::Whole},    // downloads today
    {274, 1, Unit::Whole},    // ANSI colour
    {275, 2, Unit::Bytes},    // reserved
    {277, 4, Unit::Whole},    // bytes today
    {281, 9, Unit::Whole},    // file check date
    {290, 25, Unit::Bytes},   // reserved
};

// The fields above cover the record, one after the other.
constexpr bool CoverTheRecord() {
  std::size_t next = 0;
  for (const Field& field : kFields) {
    if (field.offset != next) return false;
    next += field.size;
  }
  return next == tb::kUserRecordSize;
}
static_assert(CoverTheRecord());

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // Changes of a record of varied bytes, each to the record as shown (and so to all three), to
  // the edit or to the disk's: equal bytes are common, and a few bytes of input make changes.
  tb::UserRecordBytes shown;
  for (std::size_t i = 0; i < shown.size(); ++i) shown[i] = static_cast<std::uint8_t>(i * 37 + 11);
  tb::UserRecordBytes edited = shown;
  tb::UserRecordBytes onDisk = shown;
  while (input.remaining_bytes() > 0) {
    const int target = input.ConsumeIntegralInRange<int>(0, 2);
    const std::size_t at = input.ConsumeIntegralInRange<std::size_t>(0, tb::kUserRecordSize - 1);
    const std::uint8_t value = input.ConsumeIntegral<std::uint8_t>();
    if (target == 0) shown[at] = edited[at] = onDisk[at] = value;
    if (target == 1) edited[at] = value;
    if (target == 2) onDisk[at] = value;
  }
  const tb::UserRecordBytes merged = tb::MergeUserRecord(shown, edited, onDisk);
  for (const Field& field : kFields) {
    const std::uint8_t* s = shown.data() + field.offset;
    const std::uint8_t* e = edited.data() + field.offset;
    const std::uint8_t* d = onDisk.data() + field.offset;
    const std::uint8_t* m = merged.data() + field.offset;
    switch (field.unit) {
      case Unit::Whole: {
        const bool changed = std::memcmp(e, s, field.size) != 0;
        if (std::memcmp(m, changed ? e : d, field.size) != 0) std::abort();
        break;
      }
      case Unit::Bits:
      case Unit::Bytes:
        for (std::size_t i = 0; i < field.size; ++i) {
          const std::uint8_t changed = field.unit == Unit::Bits ? e[i] ^ s[i] : (e[i] != s[i] ? 0xFF : 0);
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
