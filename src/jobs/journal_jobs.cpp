#include "jobs/journal_jobs.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "core/conversions.h"
#include "core/coordination_lock.h"
#include "core/journal.h"
#include "core/journal_change.h"
#include "core/journal_undo.h"
#include "core/program.h"
#include "core/program_end.h"
#include "core/user_file_lock.h"
#include "core/user_record_fields.h"
#include "jobs/jobs.h"

namespace tb {
namespace {

constexpr int kRefused = 1;
constexpr int kBadArguments = 2;
constexpr std::int32_t kScanRecords = 512;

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

// The journal with its bytes, its skipped lines said; a journal that cannot be read ends the job.
JournalContents ReadWholeJournal(Program& p) {
  JournalContents journal = ReadJournal(p.fs, p.names.journalFile, true);
  if (journal.error != 0) Refuse(p, JournalProblem(journal.error) + "; nothing changed");
  for (const std::string& line : journal.skipped) p.console.WriteLine(line);
  return journal;
}

const JournalEntry* FindEntry(const JournalContents& journal, std::int64_t id) {
  const auto it = std::lower_bound(journal.entries.begin(), journal.entries.end(), id,
                                   [](const JournalEntry& e, std::int64_t wanted) { return e.id < wanted; });
  if (it != journal.entries.end() && it->id == id) return &*it;
  // Ids out of order (a journal put together by hand): looked for one by one.
  const auto any = std::find_if(journal.entries.begin(), journal.entries.end(), [&](const JournalEntry& e) { return e.id == id; });
  return any == journal.entries.end() ? nullptr : &*any;
}

// The entry of a later undo that took id back and was not itself taken back; 0 when none.
std::int64_t UndoneBy(const JournalContents& journal, std::int64_t id) {
  std::map<std::int64_t, std::vector<std::int64_t>> undos;
  for (const JournalEntry& e : journal.entries) {
    if (e.undoes != 0) undos[e.undoes].push_back(e.id);
  }
  // An undo counts while nothing undid it in turn, and so on down the chain.
  std::function<std::int64_t(std::int64_t, int)> by = [&](std::int64_t of, int depth) -> std::int64_t {
    const auto it = undos.find(of);
    if (it == undos.end() || depth > 1000) return 0;
    for (const std::int64_t undo : it->second) {
      if (by(undo, depth + 1) == 0) return undo;
    }
    return 0;
  };
  return by(id, 0);
}

// Which entry restored each removed user, looked up in one pass over the journal: a pack of
// half a million users is restored without a pass per user.
class Restorations {
 public:
  explicit Restorations(const JournalContents& journal) {
    for (const JournalEntry& e : journal.entries) {
      if (e.restores != 0) by_.emplace(e.restores, e.id);
    }
  }
  // The entry that restored the user entry id removed, or 0.
  std::int64_t By(std::int64_t id) const {
    const auto it = by_.find(id);
    return it == by_.end() ? 0 : it->second;
  }

 private:
  std::unordered_map<std::int64_t, std::int64_t> by_;  // the first restore of each entry
};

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
  const JournalContents journal = ReadWholeJournal(p);
  const JournalEntry* entry = FindEntry(journal, *id);
  const std::string named = "Entry " + std::to_string(*id);
  if (entry == nullptr) Refuse(p, "There is no entry " + std::to_string(*id) + " in TBUSERS.JNL; nothing changed");
  if (!entry->after) {
    Refuse(p, named + " removed " + entry->name + " in a pack: tbusers --restore " + std::to_string(*id) +
                  " brings the user back; nothing changed");
  }
  if (!entry->before) {
    Refuse(p, named + " added " + entry->name + ": a user is taken out with Delete User and a pack; nothing changed");
  }
  if (const std::int64_t undo = UndoneBy(journal, *id); undo != 0) {
    Refuse(p, named + " was undone already by entry " + std::to_string(undo) + "; nothing changed");
  }
  std::vector<const JournalEntry*> later;
  for (const JournalEntry& e : journal.entries) {
    if (e.id > *id) later.push_back(&e);
  }
  const UndoOutcome outcome = UndoJournalEntry(p, *entry, later, dryRun, false);
  if (outcome.busy) EndProgram(kRefused);  // the lock named the function busy
  for (const std::string& line : outcome.lines) p.console.WriteLine(line);
  if (outcome.journalError != 0) FailOnFile(p.journal.Path(), outcome.journalError);
  if (!outcome.changed && outcome.userFound) p.console.WriteLine("Nothing was set back.");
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
  const JournalContents journal = ReadWholeJournal(p);

  // The users to bring back, in the order the pack removed them.
  std::vector<const JournalEntry*> chosen;
  bool anythingRefused = false;
  if (id) {
    const JournalEntry* entry = FindEntry(journal, *id);
    if (entry == nullptr || !IsRemovedUser(*entry)) {
      Refuse(p, "Entry " + what + " of TBUSERS.JNL is no user removed by a pack; nothing changed");
    }
    if (!allOfPack) {
      chosen.push_back(entry);
    } else {
      const std::int64_t pack = entry->pack != 0 ? entry->pack : entry->id;
      for (const JournalEntry& e : journal.entries) {
        if (IsRemovedUser(e) && (e.pack != 0 ? e.pack : e.id) == pack) chosen.push_back(&e);
      }
    }
  } else {
    // By name: the last time a pack removed that user.
    const std::string wanted = Upper(what);
    const Restorations restorations(journal);
    for (auto it = journal.entries.rbegin(); it != journal.entries.rend(); ++it) {
      if (IsRemovedUser(*it) && Upper(it->name) == wanted && restorations.By(it->id) == 0) {
        chosen.push_back(&*it);
        break;
      }
    }
    if (chosen.empty()) Refuse(p, "No user named " + what + " was removed by a pack and not restored; nothing changed");
  }

  // The three files grow together, and nobody else adds or removes users meanwhile.
  const CoordinationLock coordination = CoordinationLock::Shared(p, "Restore", false);
  if (!coordination.Held()) EndProgram(kRefused);
  const UserFileLock lock = UserFileLock::OnWholeFile(p, "Restore", false);
  if (!lock.Held()) EndProgram(kRefused);
  p.userFile.Forget();
  p.pointerFile.Forget();
  p.lastMessageFile.Forget();
  const std::int32_t count = p.userFile.Count();
  if (p.pointerFile.Count() != count || p.lastMessageFile.Count() != count) {
    Refuse(p, "TBUSERS.PTR or TBUSERS.MSG is out of step with TBUSERS.DAT: start tbusers to repair them first; "
              "nothing changed");
  }
  std::unordered_set<std::string> names = NamesInUse(p);
  const Restorations restorations(journal);
  std::vector<JournalEntry> restores;
  std::vector<const JournalEntry*> restored;
  for (const JournalEntry* entry : chosen) {
    if (const std::int64_t by = restorations.By(entry->id); by != 0) {
      p.console.WriteLine(entry->name + " (entry " + std::to_string(entry->id) + ") was restored already by entry " +
                          std::to_string(by) + "; left out");
      anythingRefused = true;
      continue;
    }
    const std::string name(StringAt(entry->before->data(), user_field::kUserName));
    if (!names.insert(name).second) {
      p.console.WriteLine(entry->name + " (entry " + std::to_string(entry->id) + "): the name is in use now; not restored");
      anythingRefused = true;
      continue;
    }
    const auto index = static_cast<std::int32_t>(count + restores.size());
    JournalEntry& restore = restores.emplace_back(ChangeEntry(p, "restore", index, nullptr, &*entry->before));
    restore.restores = entry->id;
    restored.push_back(entry);
  }
  if (!dryRun && !restores.empty()) {
    if (const int error = p.journal.Append(restores); error != 0) {
      p.console.WriteLine(JournalRefusal(error));
      FailOnFile(p.journal.Path(), error);
    }
  }
  for (std::size_t i = 0; i < restored.size(); ++i) {
    const auto index = static_cast<std::int32_t>(count + i);
    p.console.WriteLine(std::string(dryRun ? "Would restore " : "Restored ") + restored[i]->name + " as record " +
                        std::to_string(index + 1));
    if (dryRun) continue;
    p.userFile.Seek(index);
    p.userFile.Write(restored[i]->before->data());
    p.lastMessageFile.Seek(index);
    p.lastMessageFile.Write(restored[i]->msg->data());
    PointerRecord pointer;
    pointer.userName = DecodeUserRecordName(restored[i]->before->data());
    PointerRecordBytes bytes;
    EncodePointerRecord(pointer, bytes.data());
    p.pointerFile.Seek(index);
    p.pointerFile.Write(bytes.data());
  }
  EndProgram(anythingRefused || restored.empty() ? kRefused : 0);
}

}  // namespace tb
