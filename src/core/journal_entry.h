#pragma once
// One entry of TBUSERS.JNL, the journal of every change tbusers makes to TBUSERS.DAT: one JSON
// object a line, UTF-8. The record's bytes before and after the change are kept whole, so an
// undo or a restore needs nothing but the entry; the fields are there for people to read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/user_record.h"

namespace tb {

// A changed field, by the name the record screen gives it, and its values as shown (UTF-8).
struct FieldChange {
  std::string name;
  std::string oldValue;
  std::string newValue;
  bool operator==(const FieldChange&) const = default;
};

struct JournalEntry {
  std::int64_t id = 0;    // 1, 2, ... in the file
  std::string time;       // local time with its offset, 2026-12-25T18:03:07+01:00
  std::string by;         // "edit S", "add", "pack", "job /C", "undo", "restore"
  std::int32_t record = 0;  // as the editor numbers it, from 1
  std::string name;       // the user's name (UTF-8)
  std::vector<FieldChange> fields;
  std::optional<UserRecordBytes> before;  // none for a user added
  std::optional<UserRecordBytes> after;   // none for a user a pack removed
  std::optional<LastMessageRecordBytes> msg;  // a removed user's TBUSERS.MSG record
  std::int64_t undoes = 0;    // an undo: the entry it took back
  std::int64_t restores = 0;  // a restore: the pack's entry it brought back
  std::int64_t pack = 0;      // a pack's entries: the id of that pack's first entry
  bool operator==(const JournalEntry&) const = default;
};

// The entry as its line, without the line break.
std::string EncodeJournalEntry(const JournalEntry& entry);
// The entry of a line; nothing when the line is not a whole entry (garbage, cut short).
// Without withBytes the record bytes are checked only as text and left zero, so that which
// of them an entry has still shows (a reader that shows the fields needs none of them).
std::optional<JournalEntry> ParseJournalEntry(std::string_view line, bool withBytes = true);

}  // namespace tb
