#include "jobs/journal_jobs.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <span>
#include <unordered_set>

#include "core/conversions.h"
#include "core/coordination_lock.h"
#include "core/journal.h"
#include "core/journal_change.h"
#include "core/journal_reader.h"
#include "core/journal_undo.h"
#include "core/pointer_file.h"
#include "core/program.h"
#include "core/program_end.h"
#include "core/user_file_lock.h"
#include "core/user_record_fields.h"
#include "host/path_names.h"
#include "jobs/jobs.h"
#include "jobs/user_scan.h"

namespace tb {
namespace {

constexpr int kRefused = 1;
constexpr int kBadArguments = 2;
constexpr std::int32_t kScanRecords = 512;
// Users restored between two looks for a termination, each block journaled in one append.
constexpr std::size_t kRestoreBlock = 512;

[[noreturn]] void Usage(Program& p, const char* usage) {
  p.console.WriteLine(usage);
  EndProgram(kBadArguments);
}

[[noreturn]] void Refuse(Program& p, const std::string& line) {
  p.console.WriteLine(line);
  EndProgram(kRefused);
}

std::optional<std::int64_t> EntryId(const std::string& word) {
  std::int32_t id = 0;
  if (!ReadInteger(word, id) || id <= 0) return std::nullopt;
  return id;
}

// Reads the journal's lines from the offset from (a line's beginning) up to the first line
// at or after to; each entry goes to take, parsed without its record bytes (take parses its
// line again with them where it needs them). saySkipped: a line for each line that is no
// entry. A journal that cannot be read ends the job, as a termination does.
using TakeEntry = std::function<void(const JournalEntry& entry, const JournalLine& line)>;
void ScanJournal(Program& p, bool saySkipped, const TakeEntry& take, std::uint64_t from = 0,
                 std::uint64_t to = UINT64_MAX) {
  JournalReader reader(p.fs, p.names.journalFile);
  const std::string name = host::BaseNameOf(p.names.journalFile);
  std::size_t lineNumber = 0;
  const int error = reader.Forward(
      [&](const JournalLine& line) {
        ++lineNumber;
        if (line.text.empty()) return true;
        const std::optional<JournalEntry> entry = ParseJournalEntry(line.text, false);
        if (entry && !line.cut) {
          take(*entry, line);
        } else if (saySkipped) {
          p.console.WriteLine(SkippedLineText(name, lineNumber, line.cut));
        }
        return true;
      },
      from, to);
  if (error == EINTR) EndScanIfTerminationRequested();
  if (error != 0) Refuse(p, JournalProblem(error) + "; nothing changed");
}

// The entry of a line with its record bytes: the line was read as an entry already.
JournalEntry WithBytes(const JournalLine& line) { return *ParseJournalEntry(line.text, true); }

// Pairs of (an entry's id, the id of a later entry that refers to it), in the journal's order:
// which entries undid or restored which.
using References = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Sorted by the entry referred to, the journal's order kept among those of one entry.
void SortReferences(References& references) {
  std::stable_sort(references.begin(), references.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

std::span<const std::pair<std::int64_t, std::int64_t>> ReferencesTo(const References& sorted, std::int64_t id) {
  const auto [first, last] = std::equal_range(sorted.begin(), sorted.end(), std::pair<std::int64_t, std::int64_t>{id, 0},
                                              [](const auto& a, const auto& b) { return a.first < b.first; });
  return {first, last};
}

// The entry of a later undo that took id back and was not itself taken back; 0 when none.
// undos: (the entry undone, the undo), sorted.
std::int64_t UndoneBy(const References& undos, std::int64_t id) {
  // An undo counts while nothing undid it in turn, and so on down the chain.
  std::function<std::int64_t(std::int64_t, int)> by = [&](std::int64_t of, int depth) -> std::int64_t {
    if (depth > 1000) return 0;
    for (const auto& [undone, undo] : ReferencesTo(undos, of)) {
      if (by(undo, depth + 1) == 0) return undo;
    }
    return 0;
  };
  return by(id, 0);
}

// The entry that restored the user entry id removed (the last of them), or 0. restores:
// (the pack's entry, the restore), sorted.
std::int64_t RestoredBy(const References& restores, std::int64_t id) {
  const auto found = ReferencesTo(restores, id);
  return found.empty() ? 0 : found.back().second;
}

bool IsRemovedUser(const JournalEntry& e) { return e.by == "pack" && e.before && !e.after && e.msg; }

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// Every name of TBUSERS.PTR, as F9 compares them: exactly.
std::unordered_set<std::string> NamesInUse(Program& p) {
  std::unordered_set<std::string> names;
  std::vector<std::uint8_t> block(static_cast<std::size_t>(kScanRecords) * kPointerRecordSize);
  p.pointerFile.Forget();
  p.pointerFile.Seek(0);
  for (;;) {
    EndScanIfTerminationRequested();
    const std::int32_t n = p.pointerFile.ReadRecords(block.data(), kScanRecords);
    if (n < 0) FailOnFile(p.pointerFile.Path(), p.pointerFile.LastError());
    if (n == 0) return names;
    for (std::int32_t i = 0; i < n; ++i) {
      names.insert(DecodePointerRecord(&block[static_cast<std::size_t>(i) * kPointerRecordSize]).userName.Text());
    }
  }
}

}  // namespace

void UndoJob(Program& p, const std::vector<std::string>& words) {
  constexpr const char* kUsage = "usage: tbusers --undo ID [--dry-run]";
  bool dryRun = false;
  std::optional<std::int64_t> id;
  for (const std::string& word : words) {
    if (word == kDryRunOption) {
      dryRun = true;
    } else if (!id && (id = EntryId(word))) {
    } else {
      Usage(p, kUsage);
    }
  }
  if (!id) Usage(p, kUsage);
  // One pass: the entry (the first of that id), the undos, and the later changes of its user.
  std::optional<JournalEntry> found;
  std::optional<LaterChanges> later;
  bool laterBeforeEntry = false;  // ids out of order (a journal put together by hand)
  References undos;
  ScanJournal(p, true, [&](const JournalEntry& e, const JournalLine& line) {
    if (e.undoes != 0) undos.emplace_back(e.undoes, e.id);
    if (!found && e.id == *id) {
      found = WithBytes(line);
      later.emplace(*found);
    } else if (e.id > *id) {
      if (!found) {
        laterBeforeEntry = true;
      } else if (e.name == found->name && e.before && e.after) {
        later->Note(WithBytes(line));
      }
    }
  });
  const std::string named = "Entry " + std::to_string(*id);
  if (!found) Refuse(p, "There is no entry " + std::to_string(*id) + " in TBUSERS.JNL; nothing changed");
  const JournalEntry* entry = &*found;
  if (!entry->after) {
    Refuse(p, named + " removed " + entry->name + " in a pack: tbusers --restore " + std::to_string(*id) +
                  " brings the user back; nothing changed");
  }
  if (!entry->before) {
    Refuse(p, named + " added " + entry->name + ": a user is taken out with Delete User and a pack; nothing changed");
  }
  SortReferences(undos);
  if (const std::int64_t undo = UndoneBy(undos, *id); undo != 0) {
    Refuse(p, named + " was undone already by entry " + std::to_string(undo) + "; nothing changed");
  }
  if (laterBeforeEntry) {
    later.emplace(*entry);
    ScanJournal(p, false, [&](const JournalEntry& e, const JournalLine& line) {
      if (e.id > *id && e.name == entry->name && e.before && e.after) later->Note(WithBytes(line));
    });
  }
  const UndoOutcome outcome = UndoJournalEntry(p, *entry, *later, dryRun, false);
  if (outcome.busy) EndProgram(kRefused);  // the lock named the function busy
  for (const std::string& line : outcome.lines) p.console.WriteLine(line);
  if (outcome.journalError != 0) FailOnFile(p.journal.Path(), outcome.journalError);
  if (outcome.pointerError != 0) FailOnFile(p.pointerFile.Path(), outcome.pointerError);
  if (!outcome.changed && outcome.userFound && !outcome.neverMade) p.console.WriteLine("Nothing was set back.");
  EndProgram(outcome.changed && !outcome.anythingLeft ? 0 : kRefused);
}

void RestoreJob(Program& p, const std::vector<std::string>& words) {
  constexpr const char* kUsage = "usage: tbusers --restore ID|NAME|--all-of-pack ID [--dry-run]";
  bool dryRun = false;
  bool allOfPack = false;
  std::string what;
  for (const std::string& word : words) {
    if (word == kDryRunOption) {
      dryRun = true;
    } else if (word == "--all-of-pack" && !allOfPack && what.empty()) {
      allOfPack = true;
    } else if (what.empty() && !word.empty() && word[0] != '-') {
      what = word;
    } else {
      Usage(p, kUsage);
    }
  }
  const std::optional<std::int64_t> id = EntryId(what);
  if (what.empty() || (allOfPack && !id)) Usage(p, kUsage);

  // The users to bring back, in the order the pack removed them: where their lines are. The
  // first pass reads the entries without their bytes; the second only the lines chosen.
  std::vector<std::uint64_t> chosen;
  References restorations;
  if (id) {
    // The pack's entries are those of the same first entry. Before the entry asked for is
    // found, only a pack that began at or before it can be its own.
    struct Removed {
      std::int64_t pack;
      std::uint64_t offset;
    };
    std::vector<Removed> removed;
    std::optional<std::int64_t> packOfEntry;
    bool entryIsRemovedUser = false;
    ScanJournal(p, true, [&](const JournalEntry& e, const JournalLine& line) {
      if (e.restores != 0) restorations.emplace_back(e.restores, e.id);
      const std::int64_t pack = e.pack != 0 ? e.pack : e.id;
      if (!packOfEntry && e.id == *id) {
        packOfEntry = pack;
        entryIsRemovedUser = IsRemovedUser(e);
        if (!allOfPack) chosen.push_back(line.offset);
      }
      if (allOfPack && IsRemovedUser(e) && (packOfEntry ? pack == *packOfEntry : pack <= *id)) {
        removed.push_back({pack, line.offset});
      }
    });
    if (!packOfEntry || !entryIsRemovedUser) {
      Refuse(p, "Entry " + what + " of TBUSERS.JNL is no user removed by a pack; nothing changed");
    }
    for (const Removed& r : removed) {
      if (r.pack == *packOfEntry) chosen.push_back(r.offset);
    }
  } else {
    // By name: the last time a pack removed that user.
    const std::string wanted = Upper(what);
    std::vector<std::pair<std::int64_t, std::uint64_t>> named;  // entry and line of each removal
    ScanJournal(p, true, [&](const JournalEntry& e, const JournalLine& line) {
      if (e.restores != 0) restorations.emplace_back(e.restores, e.id);
      if (IsRemovedUser(e) && Upper(e.name) == wanted) named.emplace_back(e.id, line.offset);
    });
    SortReferences(restorations);
    for (auto it = named.rbegin(); it != named.rend(); ++it) {
      if (RestoredBy(restorations, it->first) == 0) {
        chosen.push_back(it->second);
        break;
      }
    }
    // Each removal restored: the last, whose restore may never have reached the files (said
    // below either way).
    if (chosen.empty() && !named.empty()) chosen.push_back(named.back().second);
    if (chosen.empty()) Refuse(p, "No user named " + what + " was removed by a pack and not restored; nothing changed");
  }
  SortReferences(restorations);

  // The three files grow together, and nobody else adds or removes users meanwhile.
  const CoordinationLock coordination = CoordinationLock::Shared(p, "Restore", false);
  if (!coordination.Held()) EndProgram(kRefused);
  const UserFileLock lock = UserFileLock::OnWholeFile(p, "Restore", false);
  if (!lock.Held()) EndProgram(kRefused);
  p.userFile.Forget();
  p.pointerFile.Forget();
  p.lastMessageFile.Forget();
  std::int32_t count = p.userFile.Count();
  if (p.pointerFile.Count() != count || p.lastMessageFile.Count() != count) {
    Refuse(p, "TBUSERS.PTR or TBUSERS.MSG is out of step with TBUSERS.DAT: start tbusers to repair them first; "
              "nothing changed");
  }
  std::unordered_set<std::string> names = NamesInUse(p);
  bool anythingRefused = false;
  bool anythingRestored = false;
  // A block at a time: journaled, then written, then a termination looked for, so that a
  // SIGTERM leaves whole records, each with its entry.
  std::vector<JournalEntry> restores;
  std::vector<JournalEntry> restored;
  std::vector<bool> stillMarked;  // of each restored user: its record has the deletion mark
  const auto restoreBlock = [&] {
    if (!dryRun && !restores.empty()) {
      if (const int error = p.journal.Append(restores); error != 0) {
        p.console.WriteLine(JournalRefusal(error));
        FailOnFile(p.journal.Path(), error);
      }
    }
    for (std::size_t i = 0; i < restored.size(); ++i) {
      const JournalEntry& entry = restored[i];
      p.console.WriteLine(std::string(dryRun ? "Would restore " : "Restored ") + entry.name + " as record " +
                          std::to_string(count + 1) + (stillMarked[i] ? ", still marked for deletion: the next pack removes it again" : ""));
      if (!dryRun) {
        p.userFile.Seek(count);
        p.userFile.Write(entry.before->data());
        p.lastMessageFile.Seek(count);
        p.lastMessageFile.Write(entry.msg->data());
        if (const int error = WritePointerNameOf(p, count, entry.before->data()); error != 0) {
          FailOnFile(p.pointerFile.Path(), error);
        }
      }
      ++count;
    }
    anythingRestored = anythingRestored || !restored.empty();
    restores.clear();
    restored.clear();
    stillMarked.clear();
    EndScanIfTerminationRequested();
  };
  std::size_t next = 0;
  ScanJournal(
      p, false,
      [&](const JournalEntry& e, const JournalLine& line) {
        if (next == chosen.size() || line.offset != chosen[next]) return;
        ++next;
        JournalEntry entry = WithBytes(line);
        const std::string name(StringAt(entry.before->data(), user_field::kUserName));
        if (const std::int64_t by = RestoredBy(restorations, e.id); by != 0) {
          // A restore whose user is in no record never reached the files (a run killed
          // between its block's journal entries and their records): it is made again.
          if (names.count(name) != 0) {
            p.console.WriteLine(entry.name + " (entry " + std::to_string(entry.id) + ") was restored already by entry " +
                                std::to_string(by) + "; left out");
            anythingRefused = true;
            return;
          }
          p.console.WriteLine(entry.name + " (entry " + std::to_string(entry.id) + "): the restore by entry " +
                              std::to_string(by) + " never reached TBUSERS.DAT; restored again");
        }
        if (!names.insert(name).second) {
          p.console.WriteLine(entry.name + " (entry " + std::to_string(entry.id) + "): the name is in use now; not restored");
          anythingRefused = true;
          return;
        }
        // The record comes back as it was, deletion mark and all; the sysop is told, or the next
        // pack would remove the user again without a word.
        stillMarked.push_back((*entry.before)[user_field::kDeleted.offset] != 0);
        const auto index = static_cast<std::int32_t>(count + restores.size());
        JournalEntry& restore = restores.emplace_back(ChangeEntry(p, "restore", index, nullptr, &*entry.before));
        restore.restores = entry.id;
        restored.push_back(std::move(entry));
        if (restored.size() == kRestoreBlock) restoreBlock();
      },
      chosen.front(), chosen.back() + 1);
  restoreBlock();
  EndProgram(anythingRefused || !anythingRestored ? kRefused : 0);
}

}  // namespace tb
