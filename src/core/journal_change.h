#pragma once
// A change to TBUSERS.DAT goes into the journal before it is made: the entry first, then the
// record. A change whose entry cannot be written is not made.
#include <cstdint>
#include <string_view>

#include "core/journal_entry.h"
#include "core/user_record.h"

namespace tb {

struct Program;

// The entry of a change of record index (from 0) made by by; before is missing for a user
// added, after for a user removed. Stamped with the program's clock; no id yet.
JournalEntry ChangeEntry(Program& p, std::string_view by, std::int32_t index, const UserRecordBytes* before,
                         const UserRecordBytes* after);

// Journals the change of record index from before to after, about to be written. 0, also when
// the bytes are the same (no entry then), or the errno of a journal that could not be written:
// then the record must be left as it is (JournalRefusal says why).
int JournalChange(Program& p, std::string_view by, std::int32_t index, const UserRecordBytes& before,
                  const UserRecordBytes& after);

}  // namespace tb
