/*
 * Runs ChangeExpiredSecurity on small user files and compares what it leaves behind: the record
 * bytes, the text of the log TBUSERS.CHG and the console lines. A test builds a SecurityFixture,
 * writes and opens the files, prepares the log, the clock or a write failure where it needs one,
 * calls Run, then reads the files back. The files stay in the fixture's directory, so a second Run
 * continues from what the first one left. The last two tests repeat this under other user and
 * group ids, to check who may use the log and journal afterwards, and they skip unless started as
 * root.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/journal_change.h"
#include "core/program.h"
#include "jobs/jobs.h"
#include "job_test_support.h"
#include "support/run_as_member.h"

namespace tb::test {
namespace {

// Leaves the security level as MakeUser sets it; RunDatedIn2026 relies on that being 20 for a user
// the job must not touch.
UserRecord Subscriber(const std::string& name, std::int32_t subscriptionDate) {
  UserRecord u = MakeUser(name);
  u.subscriptionDate = subscriptionDate;
  u.reservedA[7] = 0x5A;  // bytes the program does not interpret go back as they were
  u.reservedE[24] = 0xA5;
  return u;
}

struct SecurityFixture : ProgramFixture {
  std::string Log() const { return dir.File("TBUSERS.CHG"); }
  // A job that returns normally goes on to EndProgram(0) and yields 0, while a job that ends the
  // program itself yields its own code, such as the 1 for an unreadable record. A FatalFileError
  // is not turned into a code: it passes through to the test, which has to catch it.
  int Run(std::int16_t level) {
    return ExitCodeOf([&] {
      ChangeExpiredSecurity(P(), level);
      EndProgram(0);
    });
  }
  // Takes the bytes exactly as given, so a case can place 1Ah marks wherever it likes and must
  // supply its own CR LF.
  void WriteLog(const std::string& text) {
    WriteFileBytes(Log(), std::vector<std::uint8_t>(text.begin(), text.end()));
  }
};

// A subscription has expired when it is more than 365 days old: 06-29-89 to 06-30-90 is 366 days
// and counts, one day later is 365 and does not. A date of 0 never expires, and a deleted record
// is treated like the others.
TEST(SecurityChange, ChangesExpiredUsersInPlaceAndLogsThem) {
  SecurityFixture f;  // today 06-30-90
  std::vector<UserRecord> users = {
      Subscriber("Ann Expired", PackedDate(6, 29, 1989)),  // 366 days
      Subscriber("Bob Current", PackedDate(6, 30, 1989)),  // 365
      Subscriber("Cy None", 0),
      Subscriber("Di Long Gone", PackedDate(1, 2, 1985)),
  };
  users[3].deleted = 1;
  users[3].securityLevel = 5;  // already at the level: changed and logged all the same
  f.WriteAndOpenFiles(users);

  EXPECT_EQ(f.Run(5), 0);

  std::vector<UserRecord> expected = users;
  expected[0].securityLevel = 5;
  expected[3].securityLevel = 5;
  // Compares the whole file, so a change to a record that was not due, or to a field other than
  // the level, fails here too.
  EXPECT_EQ(ReadFileBytes(f.P().names.userFile), EncodeUsers(expected));
  EXPECT_EQ(FileText(f.Log()), CrLfLines({"Changed security of Ann Expired to 5 on 06-30-90",
                                          "Changed security of Di Long Gone to 5 on 06-30-90"}));
  EXPECT_EQ(ConsoleLines(f), (std::vector<std::string>{
                                 "Reading TBUSERS.DAT...",
                                 "Changing security level of Ann Expired",
                                 "Changing security level of Di Long Gone",
                             }));
}

// The job raises no flag and leaves the subscription date alone, so the same user is still expired
// on the second run and gets a second, identical line.
TEST(SecurityChange, TwiceADayLogsTwiceAndNegativeLevels) {
  SecurityFixture f;
  f.WriteAndOpenFiles({Subscriber("Ann Expired", PackedDate(6, 29, 1989))});
  EXPECT_EQ(f.Run(-5), 0);
  EXPECT_EQ(f.Run(-5), 0);
  // Reads the record back from the file, so the check does not depend on what the runs left in
  // recordBuffer. Record numbers start at 0.
  f.P().ReadUser(0);
  EXPECT_EQ(f.P().recordBuffer.securityLevel, -5);
  EXPECT_EQ(FileText(f.Log()), CrLfLines({"Changed security of Ann Expired to -5 on 06-30-90",
                                          "Changed security of Ann Expired to -5 on 06-30-90"}));
}

TEST(SecurityChange, AppendsAtTheFirstEndOfFileMarkOfTheLast128Bytes) {
  // The entry is 50 bytes long with its CR LF, and the leftovers expected below follow from that:
  // 1 mark and 80 z are 81 bytes, of which 31 remain, and 1 mark and 127 q are 128 bytes, of which
  // 78 remain.
  const std::string entry = "Changed security of Ann Expired to 5 on 06-30-90\r\n";
  // Long enough to push a leading mark out of the searched tail: with these 200 bytes behind it,
  // the mark is 201 bytes from the end and stays in the log as text.
  const std::string early(200, 'e');
  struct Case {
    std::string before;
    std::string after;
    const char* why;
  } cases[] = {
      {"old\r\n", "old\r\n" + entry, "no mark: at the end"},
      {"old\r\n\x1a", "old\r\n" + entry, "the mark is overwritten"},
      {"old\r\n\x1a\x1a", "old\r\n" + entry, "the first of two marks"},
      {"old\r\n\x1a" + std::string(80, 'z'), "old\r\n" + entry + std::string(31, 'z'),
       "what lies behind the mark is not cut off"},
      {"\x1a" + early, "\x1a" + early + entry, "a mark before the last 128 bytes is text"},
      {early + "\x1a" + std::string(127, 'q'), early + entry + std::string(78, 'q'),
       "a mark 128 bytes from the end counts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SecurityFixture f;
    f.WriteAndOpenFiles({Subscriber("Ann Expired", PackedDate(6, 29, 1989))});
    f.WriteLog(c.before);
    EXPECT_EQ(f.Run(5), 0);
    EXPECT_EQ(FileText(f.Log()), c.after);
  }
}

TEST(SecurityChange, ControlCharactersOfANameBecomeQuestionMarksInTheLogAndOnStandardOutput) {
  // Each byte below 20h, and 7Fh, becomes one question mark, so the length of the name stays the
  // same: CR LF gives two. Bytes such as 81h and A4h must pass, which a test on signed characters
  // could get wrong by taking them for negative values below 20h.
  struct Case {
    std::string name;
    std::string logged;
    const char* why;
  } cases[] = {
      {"Eve\r\nChanged security of Sysop", "Eve??Changed security of Sysop", "CR LF would forge a line"},
      {"Sub\x1aMarine", "Sub?Marine", "1Ah would end the log for the next run"},
      {"Bel\x07 Back\x08", "Bel? Back?", "BEL and BS"},
      {"\x1b[2JWipe", "?[2JWipe", "an escape sequence"},
      {std::string("Nul\0In", 6), "Nul?In", "NUL"},
      {"Tab\tUnit\x1f", "Tab?Unit?", "the ends of the range"},
      {"Del\x7f", "Del?", "DEL"},
      {"J\x81rgen \xa4", "J\x81rgen \xa4", "code page 437 letters stay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SecurityFixture f;
    // The second user shows that the line after the altered name starts where it should, and both
    // runs together show that no stray 1Ah made the later run write over earlier lines.
    f.WriteAndOpenFiles({Subscriber(c.name, PackedDate(6, 29, 1989)), Subscriber("Next One", PackedDate(1, 1, 1985))});
    EXPECT_EQ(f.Run(5), 0);
    // And a second run appends behind both lines, overwriting nothing.
    EXPECT_EQ(f.Run(6), 0);
    EXPECT_EQ(FileText(f.Log()), CrLfLines({"Changed security of " + c.logged + " to 5 on 06-30-90",
                                            "Changed security of Next One to 5 on 06-30-90",
                                            "Changed security of " + c.logged + " to 6 on 06-30-90",
                                            "Changed security of Next One to 6 on 06-30-90"}));
    // Element 0 is the message about reading the file, so element 1 belongs to the first user
    // changed.
    EXPECT_EQ(ConsoleLines(f)[1], "Changing security level of " + c.logged);
  }
}

TEST(SecurityChange, ALogWithASecondNameIsRefusedBeforeAnyRecordChanges) {
  SecurityFixture f;
  const std::vector<UserRecord> users{Subscriber("Ann Expired", PackedDate(6, 29, 1989))};
  f.WriteAndOpenFiles(users);
  const std::string elsewhere = f.dir.File("elsewhere.txt");
  f.WriteLog("old\r\n");
  // Gives the log's own inode a second name; an append made through either name would show under
  // both.
  ASSERT_EQ(link(f.Log().c_str(), elsewhere.c_str()), 0);
  // Caught by hand instead of with EXPECT_THROW, because the error code has to be the hard link
  // one and not just some file error.
  try {
    f.Run(5);
    FAIL() << "the log was appended to";
  } catch (const FatalFileError& error) {
    EXPECT_EQ(error.error, host::kHardLinkedFile);
  }
  EXPECT_EQ(FileText(elsewhere), "old\r\n");
  // The log is checked before the first record is written, so a refusal leaves no user changed
  // without a log line.
  EXPECT_EQ(ReadFileBytes(f.P().names.userFile), EncodeUsers(users));
  EXPECT_NE(ConsoleLines(f).back().find("TBUSERS.CHG has more than one name (a hard link)"), std::string::npos);
}

// The log is opened even when there is nothing to log, but its end-of-file mark is only
// overwritten by an actual entry. That is why an existing log keeps its 1Ah, while a log that was
// not there comes into being with no bytes.
TEST(SecurityChange, NoExpiredUserLeavesTheLogAsItWas) {
  {
    SecurityFixture f;
    f.WriteAndOpenFiles({Subscriber("Bob Current", PackedDate(6, 30, 1989)), Subscriber("Cy None", 0)});
    const std::vector<std::uint8_t> before = ReadFileBytes(f.P().names.userFile);
    f.WriteLog("old\r\n\x1a");
    EXPECT_EQ(f.Run(5), 0);
    EXPECT_EQ(FileText(f.Log()), "old\r\n\x1a");
    EXPECT_EQ(ReadFileBytes(f.P().names.userFile), before);
    EXPECT_EQ(ConsoleLines(f), std::vector<std::string>{"Reading TBUSERS.DAT..."});
  }
  {
    SecurityFixture f;  // without a log, an empty one is made
    f.WriteAndOpenFiles({Subscriber("Bob Current", PackedDate(6, 30, 1989))});
    EXPECT_EQ(f.Run(5), 0);
    ASSERT_TRUE(FileExists(f.Log()));
    EXPECT_EQ(FileText(f.Log()), "");
  }
}

// Needs a file system that tells upper from lower case, since the last check wants the lower-case
// log to be the only one.
TEST(SecurityChange, LogFoundWhateverItsCase) {
  SecurityFixture f;
  f.WriteAndOpenFiles({Subscriber("Ann Expired", PackedDate(6, 29, 1989))});
  const std::string lower = f.dir.File("tbusers.chg");
  WriteFileBytes(lower, {'o', 'l', 'd', '\r', '\n'});
  EXPECT_EQ(f.Run(5), 0);
  EXPECT_EQ(FileText(lower), "old\r\nChanged security of Ann Expired to 5 on 06-30-90\r\n");
  EXPECT_FALSE(FileExists(f.Log()));
}

TEST(SecurityChange, RunDatedIn2026) {
  SecurityFixture f;
  f.clock.date = {2026, 12, 22};
  // The log shows years with two digits, but the age must come from the full year: Cy's 1999 is
  // long before 2026 although 99 is greater than 26.
  f.WriteAndOpenFiles({Subscriber("Ann Expired", PackedDate(12, 21, 2025)),   // 366 days
                       Subscriber("Bob Current", PackedDate(12, 22, 2025)),   // 365
                       Subscriber("Cy Old", PackedDate(12, 31, 1999))});      // across 2000
  EXPECT_EQ(f.Run(7), 0);
  EXPECT_EQ(FileText(f.Log()), CrLfLines({"Changed security of Ann Expired to 7 on 12-22-26",
                                          "Changed security of Cy Old to 7 on 12-22-26"}));
  f.P().ReadUser(1);
  // Record 1 is Bob, whose 365 days are not yet enough, so he still has the level MakeUser gave
  // him.
  EXPECT_EQ(f.P().recordBuffer.securityLevel, 20);
}

TEST(SecurityChange, AFullDiskTakesAwayOnlyAnEmptyLogTheRunMadeItself) {
  struct Case {
    bool logBefore;
    const char* why;
  } cases[] = {{false, "made by the run: gone again"}, {true, "there before, empty: kept"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SecurityFixture f;
    f.WriteAndOpenFiles({Subscriber("Ann Expired", PackedDate(6, 29, 1989))});
    const std::vector<std::uint8_t> before = ReadFileBytes(f.P().names.userFile);
    // An empty log that was there before looks just like one the run has made, so the size alone
    // cannot decide whether to remove it; the job has to know that it created the file.
    if (c.logBefore) f.WriteLog("");
    f.fs.failWritesOn = f.Log();
    f.fs.writeError = ENOSPC;
    EXPECT_THROW(f.Run(5), FatalFileError);
    EXPECT_EQ(FileExists(f.Log()), c.logBefore);
    // The log line comes before the record, so a log that cannot be written stops the run with all
    // records as they were.
    EXPECT_EQ(ReadFileBytes(f.P().names.userFile), before);
  }
}

// This order means that a run broken off in between can leave a log line without its change, but
// not a change without its log line. Keep it when altering how the job batches its writes.
TEST(SecurityChange, AChangeIsLoggedBeforeItsRecordIsWritten) {
  SecurityFixture f;
  f.fs.failWritesOn = f.P().names.userFile;
  std::string logAtTheWrite;
  // Takes the text at the moment the record write fails, so a line that is only written later,
  // while the error is being handled, would not satisfy the test.
  f.fs.onFailedWrite = [&] { logAtTheWrite = FileText(f.Log()); };
  f.WriteAndOpenFiles({Subscriber("Ann Expired", PackedDate(6, 29, 1989))});
  EXPECT_THROW(f.Run(5), FatalFileError);  // the record write fails: a fatal file error
  EXPECT_EQ(logAtTheWrite, "Changed security of Ann Expired to 5 on 06-30-90\r\n");
}

TEST(SecurityChange, UnreadableRecordHaltsAndKeepsWhatWasChanged) {
  SecurityFixture f;
  f.WriteAndOpenFiles({Subscriber("Ann Expired", PackedDate(6, 29, 1989)),
                       Subscriber("Bo Expired", PackedDate(6, 29, 1989))});
  f.P().userFile.Count();  // the count of the run is taken; then the file shrinks under it
  // Leaves record 0 whole and 100 bytes of record 1, so the first read succeeds and the second
  // comes up short.
  std::filesystem::resize_file(f.P().names.userFile, kUserRecordSize + 100);
  EXPECT_EQ(f.Run(5), 1);
  EXPECT_EQ(FileText(f.Log()), "Changed security of Ann Expired to 5 on 06-30-90\r\n");
  EXPECT_EQ(ConsoleLines(f), (std::vector<std::string>{
                                 "Reading TBUSERS.DAT...",
                                 "Changing security level of Ann Expired",
                                 "An error occurred reading TBUSERS.DAT!",
                                 "Operation halting!",
                             }));
  const std::vector<std::uint8_t> bytes = ReadFileBytes(f.P().names.userFile);
  // Guards the decoding below, which needs a full record of bytes.
  ASSERT_GE(bytes.size(), kUserRecordSize);
  EXPECT_EQ(DecodeUserRecord(bytes.data()).securityLevel, 5);
}

}  // namespace
}  // namespace tb::test

namespace tb::test {
namespace {

// Returns 0 for a file that is missing, which matches none of the modes expected here. The mask
// keeps the set-id and sticky bits, so one that was wrongly copied shows up in the comparison.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A board whose files a group shares: the log and the journal the first member's /C makes
// take TBUSERS.DAT's group and its group read and write bits (never world or set-id bits),
// so a second member's /C and its editor's changes go on; a log or journal already there
// keeps its mode.
TEST(SecurityChange, OnABoardAGroupSharesTheLogAndJournalTheFirstMemberMakesServeTheOthers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as the group's members";
  constexpr gid_t kSysops = 4310;
  constexpr uid_t kAnn = 4311, kBob = 4312;
  struct Case {
    mode_t userFile;
    bool logsThere;  // Ann's own 0600 TBUSERS.CHG and TBUSERS.JNL were there before
    mode_t log;
    mode_t journal;
    bool bobChanges;
  };
  // The first three rows end alike because the set-group-id bit of 02660 and the world bits of
  // 0666 are not passed on. With 0640 the group may read the log, but the journal stays private to
  // Ann at 0600, and Bob cannot change anything. In the last row the old 0600 files shut Bob out
  // although TBUSERS.DAT itself is open to the group.
  const std::vector<Case> cases = {
      {0660, false, 0660, 0660, true},  {02660, false, 0660, 0660, true}, {0666, false, 0660, 0660, true},
      {0640, false, 0640, 0600, false}, {0660, true, 0600, 0600, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "TBUSERS.DAT " << std::oct << c.userFile << (c.logsThere ? ", logs there" : ""));
    SecurityFixture f;
    f.WriteAndOpenFiles({Subscriber("Ann Expired", PackedDate(6, 29, 1989))});
    ASSERT_TRUE(ShareBoard(f.dir.Path(), kAnn, kSysops, c.userFile));
    const std::string journal = f.P().names.journalFile;
    if (c.logsThere) {
      for (const std::string& path : {f.Log(), journal}) {
        WriteFileBytes(path, {});
        ASSERT_EQ(chown(path.c_str(), kAnn, kAnn), 0);
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
      }
    }
    // With the umask of a board kept from other accounts: the log would be made 0640.
    ASSERT_EQ(RunAsMember(kAnn, kSysops,
                          [&] {
                            umask(027);
                            return f.Run(5);
                          }),
              0);
    EXPECT_EQ(ModeOf(f.Log()), c.log);
    EXPECT_EQ(ModeOf(journal), c.journal);
    struct stat st {};
    ASSERT_EQ(stat(journal.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kAnn);
    // The journal goes to the shared group only where the group may also write it; otherwise it
    // keeps Ann's own group.
    EXPECT_EQ(st.st_gid, c.journal == 0660 ? kSysops : kAnn);

    // Compares success with the expectation, so in the rows where Bob lacks the rights his run has
    // to fail, whatever code it fails with.
    EXPECT_EQ(RunAsMember(kBob, kSysops, [&] { return f.Run(6); }) == 0, c.bobChanges);
    // An editor's change of Bob's journalled as each edit is.
    UserRecordBytes before{}, after{};
    // Makes the two images differ in one byte, which gives the journal a change to record.
    after[0] = 1;
    EXPECT_EQ(RunAsMember(kBob, kSysops, [&] { return JournalChange(f.P(), "edit", 0, before, after); }) == 0,
              c.bobChanges);
    if (c.bobChanges) {
      EXPECT_NE(FileText(f.Log()).find("Ann Expired to 6"), std::string::npos);
      const JournalContents read = ReadJournal(f.fs, journal, true);
      // One entry each for Ann's run, Bob's run and Bob's edit, since the file holds a single
      // expired user; the edit is last, at index 2.
      ASSERT_EQ(read.entries.size(), 3u);
      EXPECT_EQ(read.entries[2].by, "edit");
    }
    EXPECT_EQ(ModeOf(f.Log()), c.log);  // Bob's appends re-mode nothing
    EXPECT_EQ(ModeOf(journal), c.journal);
  }
}

// Root's run (a job the system's scheduler starts as root, say) on a board one account owns:
// the log and the journal it makes are the board account's, which then journals its own
// changes in them.
TEST(SecurityChange, TheLogAndJournalRootMakesBelongToTheBoardsOwnAccount) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as the board's account";
  constexpr uid_t kBoard = 4321;
  SecurityFixture f;
  f.WriteAndOpenFiles({Subscriber("Ann Expired", PackedDate(6, 29, 1989))});
  // The board is private to one account at 0600, so a log or journal left in root's name could
  // lock that account out of its own files.
  ASSERT_TRUE(ShareBoard(f.dir.Path(), kBoard, kBoard, 0600));
  const std::string journal = f.P().names.journalFile;
  // In a child of its own, so that no descriptor root opened is left for the account's runs.
  ASSERT_EQ(RunAsMember(0, 0, [&] { return f.Run(5); }), 0);
  for (const std::string& path : {f.Log(), journal}) {
    SCOPED_TRACE(path);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kBoard);
    EXPECT_EQ(st.st_gid, kBoard);
    EXPECT_EQ(st.st_mode & 06000, 0u);  // no set-id bits
  }
  // This run and the edit after it succeed only if the account can open and extend the files that
  // root's run has made.
  EXPECT_EQ(RunAsMember(kBoard, kBoard, [&] { return f.Run(6); }), 0);
  UserRecordBytes before{}, after{};
  after[0] = 1;
  EXPECT_EQ(RunAsMember(kBoard, kBoard, [&] { return JournalChange(f.P(), "edit", 0, before, after); }), 0);
  EXPECT_NE(FileText(f.Log()).find("Ann Expired to 6"), std::string::npos);
  const JournalContents read = ReadJournal(f.fs, journal, true);
  // Root's run, the account's run and its edit, in that order.
  ASSERT_EQ(read.entries.size(), 3u);
  EXPECT_EQ(read.entries[2].by, "edit");
}

}  // namespace
}  // namespace tb::test
