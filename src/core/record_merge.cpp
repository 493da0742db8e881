/*
 * Merges three versions of a record into a fourth buffer: first each byte by itself, then the
 * fields by their unit. The field pass has to come second, because it overwrites the bytewise
 * result. MergeUserRecord applies this to user records, with fields taken from a table built at
 * compile time.
 */
#include "core/record_merge.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tb {
namespace {

// The record's fields as the merge takes them, from the one field table.
constexpr std::array<MergeField, kUserRecordFields.size()> kUserFields = [] {
  std::array<MergeField, kUserRecordFields.size()> fields{};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    fields[i] = {kUserRecordFields[i].offset, kUserRecordFields[i].width, kUserRecordFields[i].unit};
  }
  return fields;
}();

void MergeBytes(std::size_t from, std::size_t to, const std::uint8_t* shown, const std::uint8_t* edited,
                const std::uint8_t* onDisk, std::uint8_t* merged) {
  for (std::size_t i = from; i < to; ++i) merged[i] = edited[i] != shown[i] ? edited[i] : onDisk[i];
}

}  // namespace

std::span<const MergeField> UserRecordMergeFields() { return kUserFields; }

void MergeRecord(std::span<const MergeField> fields, std::size_t size, const std::uint8_t* shown,
                 const std::uint8_t* edited, const std::uint8_t* onDisk, std::uint8_t* merged) {
  // What no field names merges byte by byte; the fields then decide their own bytes.
  MergeBytes(0, size, shown, edited, onDisk, merged);
  for (const MergeField& field : fields) {
    if (field.offset >= size) continue;
    // A field reaching past size is cut there, so no buffer is overrun.
    const std::size_t end = std::min(size, field.offset + field.size);
    switch (field.unit) {
      case MergeUnit::Bytes:
        // The bytewise pass has already settled these.
        break;
      case MergeUnit::Bits:
        for (std::size_t i = field.offset; i < end; ++i) {
          // Flags merge one by one: shown 0x01, edited 0x03 and disk 0x05 give changed 0x02 and
          // merged 0x07.
          const auto changed = static_cast<std::uint8_t>(edited[i] ^ shown[i]);
          merged[i] = static_cast<std::uint8_t>((onDisk[i] & ~changed) | (edited[i] & changed));
        }
        break;
      case MergeUnit::Whole: {
        // Compared as one value, since bytes from two sources could form a value nobody stored:
        // shown 10 00, edited 20 00 and disk 30 01 would merge bytewise to 20 01, but here give 20
        // 00.
        const bool changed = std::memcmp(edited + field.offset, shown + field.offset, end - field.offset) != 0;
        std::memcpy(merged + field.offset, (changed ? edited : onDisk) + field.offset, end - field.offset);
        break;
      }
    }
  }
}

UserRecordBytes MergeUserRecord(const UserRecordBytes& shown, const UserRecordBytes& edited,
                                const UserRecordBytes& onDisk) {
  UserRecordBytes merged;
  MergeRecord(UserRecordMergeFields(), kUserRecordSize, shown.data(), edited.data(), onDisk.data(),
              merged.data());
  return merged;
}

}  // namespace tb
