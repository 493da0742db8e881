/*
 * Builds the journal entry for a change to one user record and appends it, handing back the
 * append's result so the caller knows whether the record may be written.
 */
#include "core/journal_change.h"

#include "core/journal_fields.h"
#include "core/program.h"
#include "host/local_time.h"

namespace tb {

JournalEntry ChangeEntry(Program& p, std::string_view by, std::int32_t index, const UserRecordBytes* before,
                         const UserRecordBytes* after) {
  JournalEntry entry;
  entry.time = host::LocalTimeText(p.clock.Today(), p.clock.Now());
  entry.by = std::string(by);
  entry.record = index + 1;
  // At least one of before and after must be given. With both, the entry goes under the name in
  // after, so a rename is listed by its new name.
  const UserRecordBytes& named = after != nullptr ? *after : *before;
  entry.name = JournalUserName(named);
  if (after != nullptr) entry.fields = ChangedFields(before, *after);
  if (before != nullptr) entry.before = *before;
  if (after != nullptr) entry.after = *after;
  return entry;
}

int JournalChange(Program& p, std::string_view by, std::int32_t index, const UserRecordBytes& before,
                  const UserRecordBytes& after) {
  if (before == after) return 0;
  JournalEntry entry = ChangeEntry(p, by, index, &before, &after);
  return p.journal.Append(entry);
}

}  // namespace tb
