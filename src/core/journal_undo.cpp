#include "core/journal_undo.h"

#include <algorithm>
#include <cstring>

#include "core/coordination_lock.h"
#include "core/journal_change.h"
#include "core/journal_fields.h"
#include "core/pointer_file.h"
#include "core/program.h"
#include "core/program_end.h"
#include "core/user_file_lock.h"
#include "host/file_system.h"

namespace tb {
namespace {

constexpr std::int32_t kScanRecords = 512;

// Sets back the parts of one field that the record still holds as the entry wrote them: the
// whole value, each bit, or each byte. Returns what it did.
struct FieldUndo {
  bool setBack = false;
  bool left = false;
};

FieldUndo UndoField(const UserField& field, const std::uint8_t* before, const std::uint8_t* after,
                    std::uint8_t* now) {
  FieldUndo done;
  const std::size_t from = field.offset;
  if (field.unit == MergeUnit::Whole) {
    if (std::memcmp(before + from, after + from, field.width) == 0) return done;
    if (std::memcmp(now + from, after + from, field.width) == 0) {
      std::memcpy(now + from, before + from, field.width);
      done.setBack = true;
    } else {
      done.left = true;
    }
    return done;
  }
  for (std::size_t i = from; i < from + field.width; ++i) {
    // Bits: each on its own; Bytes: all eight bits of a byte together.
    const std::uint8_t changed = static_cast<std::uint8_t>(before[i] ^ after[i]);
    const std::uint8_t units[8] = {1, 2, 4, 8, 16, 32, 64, 128};
    if (field.unit == MergeUnit::Bytes) {
      if (changed == 0) continue;
      if (now[i] == after[i]) {
        now[i] = before[i];
        done.setBack = true;
      } else {
        done.left = true;
      }
      continue;
    }
    for (const std::uint8_t bit : units) {
      if ((changed & bit) == 0) continue;
      if ((now[i] & bit) == (after[i] & bit)) {
        now[i] = static_cast<std::uint8_t>((now[i] & ~bit) | (before[i] & bit));
        done.setBack = true;
      } else {
        done.left = true;
      }
    }
  }
  return done;
}

std::string_view NameIn(const UserRecordBytes& record) { return StringAt(record.data(), user_field::kUserName); }

// The record that holds the entry's user now: at its number while the name there is the
// user's, else the first of that name; -1 when there is none.
std::int32_t FindUser(Program& p, const JournalEntry& entry) {
  const std::string_view name = NameIn(*entry.after);
  const std::int32_t count = p.userFile.Count();
  UserRecordBytes bytes;
  const std::int32_t index = entry.record - 1;
  if (index >= 0 && index < count && p.userFile.ReadFromDisk(index, bytes.data()) && NameIn(bytes) == name) {
    return index;
  }
  std::vector<std::uint8_t> block(static_cast<std::size_t>(kScanRecords) * kUserRecordSize);
  p.userFile.Forget();
  p.userFile.Seek(0);
  std::int32_t at = 0;
  for (;;) {
    const std::int32_t n = p.userFile.ReadRecords(block.data(), kScanRecords);
    if (n < 0) FailOnFile(p.userFile.Path(), p.userFile.LastError());
    if (n == 0) return -1;
    for (std::int32_t i = 0; i < n; ++i) {
      if (StringAt(&block[static_cast<std::size_t>(i) * kUserRecordSize], user_field::kUserName) == name) return at + i;
    }
    at += n;
  }
}

// A name set back that another record holds now would give two users one name: the name is
// left as it is, as a field changed again is. Returns what is said of it, or nothing.
std::string KeepNameInUse(Program& p, UndoPlan& plan, const UserRecordBytes& now, std::int32_t index) {
  const std::string name = DecodeUserRecordName(plan.result.data()).Text();
  if (name == DecodeUserRecordName(now.data()).Text()) return {};
  const std::int32_t holder = PointerRecordHolding(p, name, index);
  if (holder < 0) return {};
  const UserField& field = user_field::kUserName;
  std::memcpy(plan.result.data() + field.offset, now.data() + field.offset, field.width);
  std::erase(plan.setBack, &field);
  if (std::find(plan.left.begin(), plan.left.end(), &field) == plan.left.end()) plan.left.push_back(&field);
  return JournalFieldName(field) + " " + name + " is record " + std::to_string(holder + 1) +
         "'s in TBUSERS.PTR now; left as it is";
}

}  // namespace

void LaterChanges::Note(const JournalEntry& later) {
  if (!later.before || !later.after || later.name != name_) return;
  any_ = true;
  for (std::size_t i = 0; i < kUserRecordFields.size(); ++i) {
    if (FieldDiffers(kUserRecordFields[i], later.before->data(), later.after->data())) times_[i] = later.time;
  }
}

std::string LaterChanges::Text(const UserField& field) const {
  const std::string& time = times_[static_cast<std::size_t>(&field - kUserRecordFields.data())];
  return time.empty() ? " since" : " on " + JournalTimeText(time);
}

std::string JournalTimeText(const std::string& isoTime) {
  // 2026-12-25T18:03:07+01:00
  if (isoTime.size() < 16 || isoTime[4] != '-' || isoTime[10] != 'T') return isoTime;
  return isoTime.substr(5, 2) + "-" + isoTime.substr(8, 2) + "-" + isoTime.substr(2, 2) + " " + isoTime.substr(11, 5);
}

UndoPlan PlanUndo(const UserRecordBytes& before, const UserRecordBytes& after, const UserRecordBytes& now) {
  UndoPlan plan;
  plan.result = now;
  for (const UserField& field : kUserRecordFields) {
    const FieldUndo done = UndoField(field, before.data(), after.data(), plan.result.data());
    if (done.setBack) plan.setBack.push_back(&field);
    if (done.left) plan.left.push_back(&field);
  }
  return plan;
}

UndoOutcome UndoJournalEntry(Program& p, const JournalEntry& entry, const std::vector<const JournalEntry*>& later,
                             bool dryRun, bool interactive) {
  LaterChanges changes(entry);
  for (const JournalEntry* e : later) changes.Note(*e);
  return UndoJournalEntry(p, entry, changes, dryRun, interactive);
}

UndoOutcome UndoJournalEntry(Program& p, const JournalEntry& entry, const LaterChanges& later, bool dryRun,
                             bool interactive) {
  UndoOutcome outcome;
  // A change in place: no pack or rebuild replaces the files meanwhile.
  const CoordinationLock coordination = CoordinationLock::Shared(p, "Undo", interactive);
  if (!coordination.Held()) {
    outcome.busy = true;
    return outcome;
  }
  p.userFile.Forget();
  outcome.index = FindUser(p, entry);
  if (outcome.index < 0) {
    outcome.userFound = false;
    outcome.lines.push_back(entry.name + " is no longer in TBUSERS.DAT; nothing changed");
    return outcome;
  }
  const UserFileLock lock = UserFileLock::OnRecord(p, outcome.index, "Undo", interactive);
  if (!lock.Held()) {
    outcome.busy = true;
    return outcome;
  }
  UserRecordBytes now;
  if (!p.userFile.ReadFromDisk(outcome.index, now.data())) FailOnFile(p.userFile.Path(), p.userFile.LastError());
  UndoPlan plan = PlanUndo(*entry.before, *entry.after, now);
  const std::string nameInUse = KeepNameInUse(p, plan, now, outcome.index);
  if (now == *entry.before && !later.Any()) {
    // The record as the entry found it and nothing journaled since: the change never reached
    // TBUSERS.DAT (a job ended between its journal entry and its record).
    outcome.neverMade = true;
    outcome.lines = {"Entry " + std::to_string(entry.id) + "'s change never reached " + entry.name +
                     "'s record (it holds what it held before); nothing changed"};
    return outcome;
  }
  for (const UserField* field : plan.left) {
    if (field == &user_field::kUserName && !nameInUse.empty()) {
      outcome.lines.push_back(nameInUse);
      continue;
    }
    outcome.lines.push_back(JournalFieldName(*field) + " was changed again" + later.Text(*field) +
                            "; left as it is");
  }
  outcome.anythingLeft = !plan.left.empty();
  outcome.changed = !plan.setBack.empty();
  if (!outcome.changed) return outcome;
  std::vector<std::string> setBack;
  for (const FieldChange& change : ChangedFields(&now, plan.result)) {
    const bool secret = change.name == JournalFieldName(user_field::kPassword);
    setBack.push_back(std::string(dryRun ? "would set back " : "set back ") + change.name + " of " + entry.name +
                      (secret ? std::string() : ": " + change.oldValue + " -> " + change.newValue));
  }
  outcome.lines.insert(outcome.lines.begin(), setBack.begin(), setBack.end());
  if (dryRun) return outcome;
  JournalEntry undo = ChangeEntry(p, "undo", outcome.index, &now, &plan.result);
  undo.undoes = entry.id;
  if (const int error = p.journal.Append(undo); error != 0) {
    outcome.journalError = error;
    outcome.changed = false;
    outcome.lines = {JournalRefusal(error)};
    return outcome;
  }
  p.userFile.Seek(outcome.index);
  p.userFile.Write(plan.result.data());
  // The BBS finds users by TBUSERS.PTR: its record follows the name, under the same locks.
  if (DecodeUserRecordName(plan.result.data()).Text() != DecodeUserRecordName(now.data()).Text()) {
    if (const int error = WritePointerNameOf(p, outcome.index, plan.result.data()); error != 0) {
      outcome.pointerError = error;
      outcome.lines.push_back("TBUSERS.PTR's record " + std::to_string(outcome.index + 1) + " could not be written (" +
                              host::ErrorText(error) + "): F2 in tbusers rebuilds TBUSERS.PTR");
    }
  }
  return outcome;
}

}  // namespace tb
