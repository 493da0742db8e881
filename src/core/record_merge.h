#pragma once
// The three-way merge of a fixed-layout record: the record as the sysop saw it, as the sysop's
// command left it, and as it is on the disk now (another program may have written it since).
// Only what the command changed is applied, so a change made meanwhile elsewhere survives.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/user_record.h"

namespace tb {

struct MergeField {
  std::size_t offset;
  std::size_t size;
  MergeUnit unit;
};

// The fields of a user record as the merge takes them (kUserRecordFields); they cover its 315
// bytes in order.
std::span<const MergeField> UserRecordMergeFields();

// For each field, the edited value where it differs from the shown one, else the value on
// disk (when both changed one value, the sysop's command wins). Bytes outside every field
// merge byte by byte. All four buffers are size bytes.
void MergeRecord(std::span<const MergeField> fields, std::size_t size, const std::uint8_t* shown,
                 const std::uint8_t* edited, const std::uint8_t* onDisk, std::uint8_t* merged);

UserRecordBytes MergeUserRecord(const UserRecordBytes& shown, const UserRecordBytes& edited,
                                const UserRecordBytes& onDisk);

}  // namespace tb
