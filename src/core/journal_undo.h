#pragma once
// Taking a journal entry back: each field the entry changed is set back to what it held
// before, but only while the record still holds what the entry wrote there; a field changed
// again since is left as it is and named.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/journal_entry.h"
#include "core/user_record.h"
#include "core/user_record_fields.h"

namespace tb {

struct Program;

struct UndoPlan {
  UserRecordBytes result{};                 // the record as the undo leaves it
  std::vector<const UserField*> setBack;    // fields (or some of their bits) set back
  std::vector<const UserField*> left;       // fields changed again since, left as they are
};

// What undoing the change from before to after does to the record as it is now. Flag bytes
// go bit by bit and the bytes the program does not interpret byte by byte, as the editor's
// merge takes them.
UndoPlan PlanUndo(const UserRecordBytes& before, const UserRecordBytes& after, const UserRecordBytes& now);

struct UndoOutcome {
  int journalError = 0;      // the undo's own entry could not be written: nothing changed
  bool userFound = true;     // false: no record holds the entry's user any more
  bool busy = false;         // another program held the record: nothing changed
  std::int32_t index = -1;   // the record undone
  std::vector<std::string> lines;  // what was set back, and what was left and why
  bool changed = false;      // something was (or, dry, would be) set back
  bool anythingLeft = false;
  bool neverMade = false;    // the record holds the bytes from before the change: nothing to undo
  int pointerError = 0;      // the name was set back in TBUSERS.DAT but TBUSERS.PTR could not follow
};

// When each field was last changed by an entry behind the one undone, of the same user: what
// "changed again on ..." names. Kept per field, so a journal of any length costs the same.
class LaterChanges {
 public:
  explicit LaterChanges(const JournalEntry& undone) : name_(undone.name) {}
  // Takes in an entry behind the one undone, in the order of the journal: a change of the
  // same user (one with before and after) counts, others not.
  void Note(const JournalEntry& later);
  // " on 12-25-26 18:03" for the last change of field, " since" when none was journaled.
  std::string Text(const UserField& field) const;
  // A later entry of the user was taken in.
  bool Any() const { return any_; }

 private:
  std::string name_;
  bool any_ = false;
  std::array<std::string, kUserRecordFields.size()> times_;
};

// Undoes entry (one with before and after) on the user file: the record at the entry's number
// while it holds that user, else the first record of the user's name. later are the entries
// behind it in the journal, for the time a field left was changed again. Journaled as "undo"
// before the record is written. dryRun: only says what would happen.
UndoOutcome UndoJournalEntry(Program& p, const JournalEntry& entry, const LaterChanges& later, bool dryRun,
                             bool interactive);
UndoOutcome UndoJournalEntry(Program& p, const JournalEntry& entry, const std::vector<const JournalEntry*>& later,
                             bool dryRun, bool interactive);

// An entry's time as the program writes dates: "12-25-26 18:03".
std::string JournalTimeText(const std::string& isoTime);

}  // namespace tb
