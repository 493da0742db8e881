// The journal of the jobs: each change of /C goes in before its record, whole, and comes back
// out with --undo, field by field, only where nothing changed the record since.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/journal.h"
#include "core/journal_change.h"
#include "core/program.h"
#include "jobs/jobs.h"
#include "jobs/journal_jobs.h"
#include "jobs/user_scan.h"
#include "job_test_support.h"

namespace tb::test {
namespace {

UserRecord Subscriber(const std::string& name, std::int32_t subscriptionDate, std::int16_t level) {
  UserRecord u = MakeUser(name);
  u.subscriptionDate = subscriptionDate;
  u.securityLevel = level;
  u.reservedA[3] = 0x3C;
  return u;
}

// Today 06-30-90: Ann and Di have run out, Di is at the level already.
std::vector<UserRecord> AnnBobDi() {
  return {Subscriber("Ann Expired", PackedDate(6, 29, 1989), 20), Subscriber("Bob Current", PackedDate(1, 1, 1990), 20),
          Subscriber("Di Expired", PackedDate(1, 2, 1985), 5)};
}

struct JournalJobFixture : ProgramFixture {
  explicit JournalJobFixture(const std::vector<UserRecord>& users = AnnBobDi()) { WriteAndOpenFiles(users); }
  std::string Journal() const { return dir.File("TBUSERS.JNL"); }
  std::vector<JournalEntry> Entries() { return ReadJournal(fs, Journal(), true).entries; }
  UserRecordBytes Record(std::int32_t n) {
    UserRecordBytes bytes;
    EXPECT_TRUE(P().userFile.ReadFromDisk(n, bytes.data()));
    return bytes;
  }
  // The job's exit code, a fatal file error's as the program ends with it.
  int Run(const std::function<void()>& job) {
    backend.ClearPlainOutput();
    try {
      return ExitCodeOf([&] {
        job();
        EndProgram(0);
      });
    } catch (const FatalFileError& error) {
      return error.error;
    }
  }
  int ChangeSecurity() { return Run([&] { ChangeExpiredSecurity(P(), 5); }); }
  int Undo(std::vector<std::string> words) { return Run([&] { UndoJob(P(), words); }); }
  // A name change as the editor's N makes one: journaled, the record written, then its
  // pointer record.
  void Rename(std::int32_t n, const std::string& name) {
    Edit(n, [&](UserRecord& u) { u.userName.Assign(name); });
    PointerRecord pointer;
    pointer.userName.Assign(name);
    PointerRecordBytes bytes;
    EncodePointerRecord(pointer, bytes.data());
    P().pointerFile.Seek(n);
    P().pointerFile.Write(bytes.data());
  }
  // A change made as the editor makes one: journaled, then written.
  void Edit(std::int32_t n, const std::function<void(UserRecord&)>& change) {
    const UserRecordBytes before = Record(n);
    UserRecord user = DecodeUserRecord(before.data());
    change(user);
    UserRecordBytes after;
    EncodeUserRecord(user, after.data());
    ASSERT_EQ(JournalChange(P(), "edit S", n, before, after), 0);
    P().userFile.Seek(n);
    P().userFile.Write(after.data());
  }
};

TEST(JournalOfJobs, ASecurityChangeJournalsEachChangedRecordBeforeAndAfterAndNothingForTheUnchanged) {
  JournalJobFixture f;
  const UserRecordBytes annBefore = f.Record(0);
  ASSERT_EQ(f.ChangeSecurity(), 0);
  const std::vector<JournalEntry> entries = f.Entries();
  ASSERT_EQ(entries.size(), 1u);  // Di was at 5 already: the same bytes, no entry
  const JournalEntry& e = entries[0];
  EXPECT_EQ(e.id, 1);
  EXPECT_EQ(e.by, "job /C");
  EXPECT_EQ(e.record, 1);
  EXPECT_EQ(e.name, "Ann Expired");
  EXPECT_EQ(e.time.substr(0, 19), "1990-06-30T12:00:00");
  EXPECT_EQ(e.fields, (std::vector<FieldChange>{{"Security Level", "20", "5"}}));
  EXPECT_EQ(e.before, annBefore);
  EXPECT_EQ(e.after, f.Record(0));
  EXPECT_NE(annBefore, f.Record(0));
}

TEST(JournalOfJobs, UndoTable) {
  struct Case {
    const char* what;
    std::function<void(JournalJobFixture&)> before;  // after the /C that made entry 1
    std::vector<std::string> words;
    int code;
    std::int16_t level;               // Ann's level afterwards
    std::string city;                 // Ann's city afterwards
    std::vector<std::string> lines;   // what the job says
    bool journaled;                   // an undo entry was added
  } cases[] = {
      {"set back", nullptr, {"1"}, 0, 20, "Springfield, IL", {"set back Security Level of Ann Expired: 5 -> 20"}, true},
      {"dry run", nullptr, {"1", "--dry-run"}, 0, 5, "Springfield, IL",
       {"would set back Security Level of Ann Expired: 5 -> 20"}, false},
      {"changed again since",
       [](JournalJobFixture& f) { f.Edit(0, [](UserRecord& u) { u.securityLevel = 7; }); },
       {"1"}, 1, 7, "Springfield, IL",
       {"Security Level was changed again on 06-30-90 12:00; left as it is", "Nothing was set back."}, false},
      {"a change that never reached the record (a job killed between its entry and its record)",
       [](JournalJobFixture& f) {
         f.P().userFile.Seek(0);
         f.P().userFile.Write(f.Entries()[0].before->data());
       },
       {"1"}, 1, 20, "Springfield, IL",
       {"Entry 1's change never reached Ann Expired's record (it holds what it held before); nothing changed"}, false},
      {"changed back by a later change: named as changed again",
       [](JournalJobFixture& f) { f.Edit(0, [](UserRecord& u) { u.securityLevel = 20; }); },
       {"1"}, 1, 20, "Springfield, IL",
       {"Security Level was changed again on 06-30-90 12:00; left as it is", "Nothing was set back."}, false},
      {"unknown id", nullptr, {"9"}, 1, 5, "Springfield, IL", {"There is no entry 9 in TBUSERS.JNL; nothing changed"}, false},
      {"already undone", [](JournalJobFixture& f) { ASSERT_EQ(f.Undo({"1"}), 0); },
       {"1"}, 1, 20, "Springfield, IL", {"Entry 1 was undone already by entry 2; nothing changed"}, false},
      {"undo of an undo", [](JournalJobFixture& f) { ASSERT_EQ(f.Undo({"1"}), 0); },
       {"2"}, 0, 5, "Springfield, IL", {"set back Security Level of Ann Expired: 20 -> 5"}, true},
      {"undone undo lets the change be undone again",
       [](JournalJobFixture& f) {
         ASSERT_EQ(f.Undo({"1"}), 0);
         ASSERT_EQ(f.Undo({"2"}), 0);
       },
       {"1"}, 0, 20, "Springfield, IL", {"set back Security Level of Ann Expired: 5 -> 20"}, true},
      {"a field changed since is left, the rest set back",
       [](JournalJobFixture& f) {
         f.Edit(0, [](UserRecord& u) {
           u.securityLevel = 30;
           u.cityState.Assign("Elsewhere, KY");
         });
         f.Edit(0, [](UserRecord& u) { u.securityLevel = 40; });
       },
       {"2"}, 1, 40, "Springfield, IL",
       {"set back City, State of Ann Expired: Elsewhere, KY -> Springfield, IL",
        "Security Level was changed again on 06-30-90 12:00; left as it is"}, true},
      {"not a number", nullptr, {"one"}, 2, 5, "Springfield, IL", {"usage: tbusers --undo ID [--dry-run]"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JournalJobFixture f;
    ASSERT_EQ(f.ChangeSecurity(), 0);
    if (c.before) c.before(f);
    const std::vector<std::uint8_t> datBefore = ReadFileBytes(f.P().names.userFile);
    const std::size_t entriesBefore = f.Entries().size();
    EXPECT_EQ(f.Undo(c.words), c.code);
    EXPECT_EQ(ConsoleLines(f), c.lines);
    const UserRecord ann = DecodeUserRecord(f.Record(0).data());
    EXPECT_EQ(ann.securityLevel, c.level);
    EXPECT_EQ(ann.cityState.Text(), c.city);
    const std::vector<JournalEntry> entries = f.Entries();
    ASSERT_EQ(entries.size(), entriesBefore + (c.journaled ? 1 : 0));
    if (c.journaled) {
      // The undo's entry holds the record as it found it and as it left it.
      EXPECT_EQ(entries.back().by, "undo");
      EXPECT_EQ(entries.back().undoes, std::stoll(c.words[0]));
      EXPECT_TRUE(std::equal(entries.back().before->begin(), entries.back().before->end(), datBefore.begin()));
      EXPECT_EQ(entries.back().after, f.Record(0));
    } else {
      EXPECT_EQ(ReadFileBytes(f.P().names.userFile), datBefore);
    }
  }
}

// The BBS finds its users by TBUSERS.PTR: a name set back takes the pointer record with it,
// a name another user holds now is left, and a pointer record that cannot be written is said.
TEST(JournalOfJobs, AnUndoneNameChangeTakesThePointerRecordWithIt) {
  struct Case {
    const char* what;
    std::function<void(JournalJobFixture&)> before;  // after Ann was renamed Zed Newname (entry 1)
    int code;
    std::string dat;                  // record 1's name afterwards, in TBUSERS.DAT
    std::string ptr;                  // and in TBUSERS.PTR
    std::vector<std::string> lines;
  } cases[] = {
      {"set back", nullptr, 0, "Ann Expired", "Ann Expired",
       {"set back User Name of Zed Newname: Zed Newname -> Ann Expired"}},
      {"the old name is another record's now",
       [](JournalJobFixture& f) { f.Rename(1, "Ann Expired"); }, 1, "Zed Newname", "Zed Newname",
       {"User Name Ann Expired is record 2's in TBUSERS.PTR now; left as it is", "Nothing was set back."}},
      {"TBUSERS.PTR cannot be written",
       [](JournalJobFixture& f) {
         f.fs.failWritesOn = "TBUSERS.PTR";
         ASSERT_EQ(f.P().pointerFile.Open(f.P().names.pointerFile, kPointerRecordSize), 0);
       },
       ENOSPC, "Ann Expired", "Zed Newname",
       {"set back User Name of Zed Newname: Zed Newname -> Ann Expired",
        "TBUSERS.PTR's record 1 could not be written (No space left on device): F2 in tbusers rebuilds TBUSERS.PTR"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JournalJobFixture f;
    f.Rename(0, "Zed Newname");
    if (c.before) c.before(f);
    EXPECT_EQ(f.Undo({"1"}), c.code);
    const std::vector<std::string> lines = ConsoleLines(f);
    for (const std::string& line : c.lines) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << ::testing::PrintToString(lines);
    }
    EXPECT_EQ(DecodeUserRecord(f.Record(0).data()).userName.Text(), c.dat);
    const std::vector<std::uint8_t> ptr = ReadFileBytes(f.P().names.pointerFile);
    ASSERT_EQ(ptr.size(), 3 * kPointerRecordSize);
    EXPECT_EQ(DecodePointerRecord(ptr.data()).userName.Text(), c.ptr);
  }
}

// Each append to the journal waits for the disk to flush it: the changes of many blocks of
// records share one append, not one each, and every change is still journaled once.
TEST(JournalOfJobs, ASecurityChangeOverManyBlocksSharesItsJournalFlushes) {
  std::vector<UserRecord> users;
  for (int i = 0; i < 4 * kScanRecords; ++i) {
    const std::int32_t subscribed = i % 2 == 0 ? PackedDate(6, 29, 1989) : PackedDate(1, 1, 1990);
    users.push_back(Subscriber("User " + std::to_string(i), subscribed, 20));
  }
  JournalJobFixture f(users);
  const int syncsBefore = f.fs.Count(FileOperation::Sync);
  ASSERT_EQ(f.ChangeSecurity(), 0);
  // The journal's one append and the directory of the journal it made. One flush per block
  // would be four.
  EXPECT_LE(f.fs.Count(FileOperation::Sync) - syncsBefore, 2);
  const std::vector<JournalEntry> entries = f.Entries();
  ASSERT_EQ(entries.size(), users.size() / 2);
  for (std::size_t k = 0; k < entries.size(); ++k) {
    EXPECT_EQ(entries[k].record, static_cast<std::int32_t>(2 * k + 1));
    EXPECT_EQ(entries[k].after, f.Record(static_cast<std::int32_t>(2 * k)));
  }
  EXPECT_EQ(DecodeUserRecord(f.Record(4 * kScanRecords - 2).data()).securityLevel, 5);
  EXPECT_EQ(DecodeUserRecord(f.Record(4 * kScanRecords - 1).data()).securityLevel, 20);
}

TEST(JournalOfJobs, AJournalThatCannotBeWrittenStopsTheChangeAndSaysSo) {
  struct Case {
    const char* what;
    std::function<void(JournalJobFixture&)> make;
    int code;
    std::string line;
  } cases[] = {
      {"a symbolic link", [](JournalJobFixture& f) { ASSERT_EQ(symlink("elsewhere", f.Journal().c_str()), 0); }, ELOOP,
       "TBUSERS.JNL is a symbolic link, nothing changed!"},
      {"a full disk", [](JournalJobFixture& f) { f.fs.failWritesOn = "TBUSERS.JNL"; }, ENOSPC,
       "TBUSERS.JNL: No space left on device, nothing changed!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JournalJobFixture f;
    f.P().journal.Close();
    c.make(f);
    const std::vector<std::uint8_t> dat = ReadFileBytes(f.P().names.userFile);
    EXPECT_EQ(f.ChangeSecurity(), c.code);
    EXPECT_EQ(ReadFileBytes(f.P().names.userFile), dat);
    const std::vector<std::string> lines = ConsoleLines(f);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << ::testing::PrintToString(lines);
    EXPECT_FALSE(FileExists(f.dir.File("elsewhere")));
    // The log of the BBS got no line of a change not made.
    EXPECT_FALSE(FileExists(f.dir.File("TBUSERS.CHG")));
  }
}

// A change that a full disk stopped before its record was written takes its entry (and those
// of its block behind it) out of the journal again; one whose record may be half written, or
// whose entry another process's entry follows, keeps it.
TEST(JournalOfJobs, AChangeAFullDiskStoppedLeavesNoEntryAndTheRecordWhole) {
  const std::vector<UserRecord> three = {Subscriber("Ann Expired", PackedDate(6, 29, 1989), 20),
                                         Subscriber("Cy Expired", PackedDate(6, 29, 1989), 20),
                                         Subscriber("Ed Expired", PackedDate(6, 29, 1989), 20)};
  struct Case {
    const char* what;
    std::vector<UserRecord> users;
    std::function<void(JournalJobFixture&)> fail;
    std::vector<std::string> journaled;  // the names of the entries left
    std::int16_t annLevel;
    std::string line;  // a line the job says, or empty
  } cases[] = {
      // The writes: the journal's line, then TBUSERS.CHG's and the record for each change.
      {"TBUSERS.CHG full", AnnBobDi(), [](JournalJobFixture& f) { f.fs.Fail({FileOperation::Write, 2, ENOSPC}); }, {}, 20, ""},
      {"the record half written, then put back", AnnBobDi(),
       [](JournalJobFixture& f) { f.fs.Fail({FileOperation::Write, 3, ENOSPC, true}); }, {}, 20, ""},
      {"the record not put back either: its entry stays", AnnBobDi(),
       [](JournalJobFixture& f) {
         f.fs.failWritesOn = "TBUSERS.DAT";  // every write of the file opened again
         ASSERT_EQ(f.P().userFile.Close(), 0);
         ASSERT_EQ(f.P().userFile.Open(f.P().names.userFile, kUserRecordSize), 0);
       },
       {"Ann Expired"}, 20, ""},
      {"the changes made keep theirs, the rest of the block goes", three,
       [](JournalJobFixture& f) { f.fs.Fail({FileOperation::Write, 4, ENOSPC}); }, {"Ann Expired"}, 5, ""},
      {"another process's entry behind them", AnnBobDi(),
       [](JournalJobFixture& f) {
         f.fs.failWritesOn = "TBUSERS.CHG";
         f.fs.onFailedWrite = [&f] {
           Journal other(f.fs);
           other.SetPath(f.Journal());
           JournalEntry e = ChangeEntry(f.P(), "edit S", 1, &*f.Entries()[0].before, &*f.Entries()[0].after);
           ASSERT_EQ(other.Append(e), 0);
         };
       },
       {"Ann Expired", "Ann Expired"}, 20, "TBUSERS.JNL keeps 1 entry(ies) of changes not made: another entry follows them"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JournalJobFixture f(c.users);
    const std::vector<std::uint8_t> dat = ReadFileBytes(f.P().names.userFile);
    c.fail(f);
    EXPECT_EQ(f.ChangeSecurity(), ENOSPC);
    f.fs.failWritesOn.clear();
    std::vector<std::string> names;
    for (const JournalEntry& e : f.Entries()) names.push_back(e.name);
    EXPECT_EQ(names, c.journaled);
    EXPECT_EQ(DecodeUserRecord(f.Record(0).data()).securityLevel, c.annLevel);
    if (c.annLevel == 20) {
      EXPECT_EQ(ReadFileBytes(f.P().names.userFile), dat);  // every record whole, as it was
    }
    if (!c.line.empty()) {
      const std::vector<std::string> lines = ConsoleLines(f);
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << ::testing::PrintToString(lines);
    }
    // The next run makes the changes and journals each once.
    if (c.journaled.empty()) {
      EXPECT_EQ(f.ChangeSecurity(), 0);
      EXPECT_EQ(f.Entries().size(), 1u);
    }
  }
}

}  // namespace
}  // namespace tb::test
