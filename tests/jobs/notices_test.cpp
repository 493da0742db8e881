/*
 * Runs the subscription notice job against real files in a scratch directory and compares exit
 * codes, console lines and notice files byte for byte. A test writes its user records, sometimes
 * adds templates, stray files or a failing file system, then calls Run and reads the display
 * directory back. A user whose subscription is near its 365th day gets two files named after the
 * record number, plain .BBS and coloured .CLR, filled from a template or from the built-in text
 * held in the two tables here. Whatever shapes the run, such as the clock, templates and injected
 * failures, has to be in place before Run.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/conversions.h"
#include "core/program.h"
#include "jobs/jobs.h"
#include "jobs/user_scan.h"
#include "job_test_support.h"

namespace tb::test {
namespace {

// The built-in text as raw bytes without line ends; CrLfLines adds those when a test compares. It
// has to match the job's own text exactly, so a changed blank in either one fails the tests.
const std::vector<std::string> kPlainNotice = {
    "\xC9" + std::string(7, '\xCD') + "[  SUBSCRIPTION NOTIFICATION ]" + std::string(7, '\xCD') + "\xBB",
    "\xBA" + std::string(44, ' ') + "\xC7\xC4\xBF",
    "\xBA  Please be advised that your subscription  \xBA \xB3",
    "\xBA  is nearing expiration!  Please renew!     \xBA \xB3",
    "\xBA" + std::string(44, ' ') + "\xBA \xB3",
    "\xC8\xCD\xD1" + std::string(42, '\xCD') + "\xBC \xB3",
    "  \xC0" + std::string(44, '\xC4') + "\xD9",
    "\x10",
};

// Terminal colour sequences. They must stay above kColourNotice: namespace-scope objects in one
// source file are initialised in order, and the table copies these strings while it is built.
const std::string C1 = "\x1b[37;43;1m", C2 = "\x1b[00;40;1m", C3 = "\x1b[00;40m";
// Same characters as kPlainNotice with sequences put between them. C1 opens the box, C2 switches
// for the shadow and C3 closes the line; the top line has no shadow and so ends with C2, and the
// last line has no sequence.
const std::vector<std::string> kColourNotice = {
    C1 + "\xC9" + std::string(7, '\xCD') + "[  SUBSCRIPTION NOTIFICATION ]" + std::string(7, '\xCD') + "\xBB" + C2,
    C1 + "\xBA" + std::string(44, ' ') + "\xC7" + C2 + "\xC4\xBF" + C3,
    C1 + "\xBA  Please be advised that your subscription  \xBA" + C2 + " \xB3" + C3,
    C1 + "\xBA  is nearing expiration!  Please renew!     \xBA" + C2 + " \xB3" + C3,
    C1 + "\xBA" + std::string(44, ' ') + "\xBA" + C2 + " \xB3" + C3,
    C1 + "\xC8\xCD\xD1" + std::string(42, '\xCD') + "\xBC" + C2 + " \xB3" + C3,
    "  " + C2 + "\xC0" + std::string(44, '\xC4') + "\xD9" + C3,
    "\x10",
};

// Takes the raw number, not a date, so that a test can also pass 0 or a negative value.
UserRecord Subscriber(const std::string& name, std::int32_t subscriptionDate) {
  UserRecord u = MakeUser(name);
  u.subscriptionDate = subscriptionDate;
  return u;
}

// Creates only the display directory. Each test calls WriteAndOpenFiles itself, after setting up
// what the job should find.
struct NoticesFixture : ProgramFixture {
  NoticesFixture() { std::filesystem::create_directory(Display()); }
  std::string Display() const { return dir.File("display"); }
  std::string Notice(const std::string& name) const { return Display() + "/" + name; }
  // EndProgram(0) makes a job that returns normally end with 0, while a job that halts has already
  // ended with its own code. A FatalFileError is not caught here and reaches the test.
  int Run(std::int16_t days, const std::string& directory) {
    return ExitCodeOf([&] {
      WriteSubscriptionNotices(P(), days, directory);
      EndProgram(0);
    });
  }
  std::vector<std::string> DisplayFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Display())) {
      names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order, so the names are sorted before comparing. Names that
    // begin with a dot are listed too.
    std::sort(names.begin(), names.end());
    return names;
  }
};

// With 30 days the window runs from 365 - 30 = 335 to 365 days since the subscription date, both
// ends included.
TEST(SubscriptionNotices, WindowEdgesAndTheBuiltInNotice) {
  NoticesFixture f;  // today 06-30-90
  UserRecord locked = Subscriber("Eve Locked", PackedDate(7, 30, 1989));
  locked.lockedOut = 1;
  locked.deleted = 1;
  f.WriteAndOpenFiles({
      Subscriber("Ann Due", PackedDate(6, 30, 1989)),       // 365 days
      Subscriber("Bob Early", PackedDate(7, 31, 1989)),     // 334
      locked,                                               // 335, takes part all the same
      Subscriber("Cy Expired", PackedDate(6, 29, 1989)),    // 366: the security change's
      Subscriber("Di None", 0),
      Subscriber("Ed Negative", -5),
  });
  // Longer than the built-in notice, so an old file overwritten in place without being cut would
  // leave a tail of x and fail the comparison.
  WriteFileBytes(f.Notice("1.BBS"), std::vector<std::uint8_t>(900, 'x'));

  EXPECT_EQ(f.Run(30, f.Display()), 0);

  EXPECT_EQ(f.DisplayFiles(), (std::vector<std::string>{"1.BBS", "1.CLR", "3.BBS", "3.CLR"}));
  EXPECT_EQ(FileText(f.Notice("1.BBS")), CrLfLines(kPlainNotice));
  EXPECT_EQ(FileText(f.Notice("1.CLR")), CrLfLines(kColourNotice));
  EXPECT_EQ(FileText(f.Notice("3.BBS")), CrLfLines(kPlainNotice));
  EXPECT_EQ(kPlainNotice[0].size(), 46u);
  // Stops before the last entry, which is a single byte.
  for (int i = 1; i < 7; ++i) EXPECT_EQ(kPlainNotice[i].size(), 48u);
  EXPECT_EQ(ConsoleLines(f), (std::vector<std::string>{
                                 "Reading TBUSERS.DAT...",
                                 "Creating subscription notification file for Ann Due",
                                 "Creating subscription notification file for Eve Locked",
                             }));
}

TEST(SubscriptionNotices, WhatKilledRunsLeftGoesOnceForTheDirectoryButNotALiveRunsFile) {
  NoticesFixture f;
  f.WriteAndOpenFiles({Subscriber("Ann Due", PackedDate(6, 30, 1989))});
  // Of notices of killed runs, also of users not due today: removed.
  for (const char* left : {".1.BBS.new-Ab12Cd", ".1.CLR.new-Ab12Cd", ".977.BBS.new-zz99zz"}) {
    WriteFileBytes(f.Notice(left), {'x'});
  }
  // Another run's notice that is still being written, and files that are no notices' new
  // files: kept.
  const std::vector<std::string> kept = {".2.BBS.new-LIVE01", ".BULLETIN.new-Ab12Cd", ".1.TXT.new-Ab12Cd",
                                         ".X1.BBS.new-Ab12Cd"};
  for (const std::string& name : kept) WriteFileBytes(f.Notice(name), {'x'});
  // Opened for writing as well, because a write lock needs a writable descriptor.
  const int live = open(f.Notice(".2.BBS.new-LIVE01").c_str(), O_RDWR);
  ASSERT_GE(live, 0);
  // Zeroed start and length with SEEK_SET cover the whole file, however long it grows.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  // An open file description lock conflicts even within one process. An ordinary process lock
  // would not hold off the job, which runs in this same process.
  ASSERT_EQ(fcntl(live, F_OFD_SETLK, &whole), 0);

  EXPECT_EQ(f.Run(30, f.Display()), 0);
  // Closing drops the lock, so it has to wait until the run is over.
  close(live);
  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {"1.BBS", "1.CLR"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(f.DisplayFiles(), expected);
}

TEST(SubscriptionNotices, WindowAcrossTheTurnOfAYearAndOfTheCentury) {
  struct Case {
    host::CalendarDate today;
    std::int32_t subscribed;
    bool due;
  } cases[] = {
      {{2026, 1, 10}, PackedDate(1, 10, 2025), true},   // 365 days
      {{2026, 1, 10}, PackedDate(1, 9, 2025), false},   // 366
      {{2026, 1, 10}, PackedDate(2, 9, 2025), true},    // 335
      {{2026, 1, 10}, PackedDate(2, 10, 2025), false},  // 334
      {{2026, 1, 10}, PackedDate(1, 20, 2025), true},   // 355
      {{2000, 1, 15}, PackedDate(1, 20, 1999), true},   // 360, across 1999/2000
      {{2000, 1, 15}, PackedDate(1, 14, 1999), false},  // 366
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.today.year) + " " + FormatPackedDateTime(c.subscribed));
    NoticesFixture f;
    // Replaces the fixture's usual date of 06-30-90 before the job works out the days.
    f.clock.date = c.today;
    f.WriteAndOpenFiles({Subscriber("Ann Due", c.subscribed)});
    EXPECT_EQ(f.Run(30, f.Display()), 0);
    EXPECT_EQ(FileExists(f.Notice("1.BBS")), c.due);
    EXPECT_EQ(FileExists(f.Notice("1.CLR")), c.due);
  }
}

TEST(SubscriptionNotices, PlainTemplateFoundWhateverItsCaseAndNoColourTemplate) {
  NoticesFixture f;
  // The 300 character line is expected cut to 255, with the rest dropped and not wrapped onto a
  // new line.
  const std::string longLine(300, 'L');
  // LF and CR LF lines, a line over 255 characters, and the end-of-file mark.
  const std::string samnote = "Dear caller,\nrenew now!\r\n" + longLine + "\n\n\xB0 last\x1a ignored\r\n";
  WriteFileBytes(f.dir.File("samNote.bbs"), std::vector<std::uint8_t>(samnote.begin(), samnote.end()));
  // These are 350 and 349 days old; a window of 20 days starts at 345, so both are due.
  f.WriteAndOpenFiles({Subscriber("Ann Due", PackedDate(7, 15, 1989)), Subscriber("Bo Due", PackedDate(7, 16, 1989))});

  EXPECT_EQ(f.Run(20, f.Display()), 0);

  // Every line end becomes CR LF, the empty line stays, and the text before the end-of-file mark
  // still gets a line end of its own.
  const std::string expected =
      CrLfLines({"Dear caller,", "renew now!", std::string(255, 'L'), "", "\xB0 last"});
  EXPECT_EQ(FileText(f.Notice("1.BBS")), expected);
  EXPECT_EQ(FileText(f.Notice("2.BBS")), expected);
  // Each kind falls back by itself: a plain template does not replace the built-in colour notice.
  EXPECT_EQ(FileText(f.Notice("1.CLR")), CrLfLines(kColourNotice));
}

TEST(SubscriptionNotices, ColourTemplateAlone) {
  NoticesFixture f;
  const std::string samnote = "\x1b[31mRenew!\x1b[0m";  // no line end at all
  WriteFileBytes(f.dir.File("SAMNOTE.CLR"), std::vector<std::uint8_t>(samnote.begin(), samnote.end()));
  f.WriteAndOpenFiles({Subscriber("Ann Due", PackedDate(7, 15, 1989))});
  EXPECT_EQ(f.Run(20, f.Display()), 0);
  EXPECT_EQ(FileText(f.Notice("1.CLR")), samnote + "\r\n");
  EXPECT_EQ(FileText(f.Notice("1.BBS")), CrLfLines(kPlainNotice));
}

TEST(SubscriptionNotices, ATemplateThatIsThereButCannotBeReadIsAnErrorNamingIt) {
  for (const char* name : {"SAMNOTE.BBS", "SAMNOTE.CLR"}) {
    SCOPED_TRACE(name);
    NoticesFixture f;
    WriteFileBytes(f.dir.File(name), {'R', 'e', 'n', 'e', 'w'});
    f.fs.failReadOnlyOpen = name;
    f.WriteAndOpenFiles({Subscriber("Ann Due", PackedDate(7, 15, 1989))});
    try {
      // The exception leaves Run before any exit code exists, so there is none to check.
      f.Run(20, f.Display());
      FAIL() << "the built-in notice took its place";
    } catch (const FatalFileError& error) {
      EXPECT_EQ(error.error, EACCES);
      EXPECT_EQ(error.path, f.dir.File(name));
    }
    // One kind may be in place already when the other's template fails, but never both.
    EXPECT_FALSE(FileExists(f.Notice("1.BBS")) && FileExists(f.Notice("1.CLR")));
  }
}

TEST(SubscriptionNotices, TrailingSeparatorsAndBlanksGiveTheSameNames) {
  for (const std::string suffix : {"", "/", "//", "///"}) {
    NoticesFixture f;
    f.WriteAndOpenFiles({Subscriber("Ann Due", PackedDate(6, 30, 1989))});
    EXPECT_EQ(f.Run(30, " " + f.Display() + suffix + " "), 0);
    EXPECT_EQ(f.DisplayFiles(), (std::vector<std::string>{"1.BBS", "1.CLR"})) << suffix;
  }
}

TEST(SubscriptionNotices, MissingDirectoryHaltsBeforeAnyNotice) {
  NoticesFixture f;
  f.WriteAndOpenFiles({Subscriber("Ann Due", PackedDate(6, 30, 1989)), Subscriber("Bo Due", PackedDate(6, 30, 1989))});
  // The first failure ends the job: Bo Due, also due, gets no console line.
  EXPECT_EQ(f.Run(30, f.dir.File("nowhere")), 1);
  EXPECT_EQ(ConsoleLines(f), (std::vector<std::string>{
                                 "Reading TBUSERS.DAT...",
                                 "Creating subscription notification file for Ann Due",
                                 "An error occurred attempting to create file!",
                                 "It appears an incorrect path was provided!",
                                 "Operation Halting!",
                             }));
  EXPECT_FALSE(std::filesystem::exists(f.dir.File("nowhere")));
  // Would exist if directory and file name were joined without a separator.
  EXPECT_FALSE(FileExists(f.dir.File("nowhere1.BBS")));
}

TEST(SubscriptionNotices, UnreadableRecordHaltsAndKeepsTheNoticesWritten) {
  NoticesFixture f;
  f.WriteAndOpenFiles({Subscriber("Ann Due", PackedDate(6, 30, 1989)), Subscriber("Bo Due", PackedDate(6, 30, 1989))});
  f.P().userFile.Count();  // the count of the run is taken; then the file shrinks under it
  // Leaves record 1 whole and only 100 bytes of record 2, so Ann is read and Bo is not.
  std::filesystem::resize_file(f.P().names.userFile, kUserRecordSize + 100);
  EXPECT_EQ(f.Run(30, f.Display()), 1);
  EXPECT_EQ(f.DisplayFiles(), (std::vector<std::string>{"1.BBS", "1.CLR"}));
  const std::vector<std::string> lines = ConsoleLines(f);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "An error occurred reading TBUSERS.DAT!");
  EXPECT_EQ(lines.back(), "Operation halting!");
}

// The notices of many blocks of users go in place together, not one flush of the file system
// per block: each flush waits for whatever else the disk has to write.
TEST(SubscriptionNotices, ManyBlocksOfDueUsersShareTheirFlushes) {
  NoticesFixture f;
  std::vector<UserRecord> users;
  for (int i = 0; i < 4 * kScanRecords; ++i) users.push_back(Subscriber("User " + std::to_string(i), PackedDate(6, 30, 1989)));
  f.WriteAndOpenFiles(users);
  // Counted from here, since setting up the files may flush as well.
  const int syncsBefore = f.fs.Count(FileOperation::Sync);
  EXPECT_EQ(f.Run(30, f.Display()), 0);
  EXPECT_EQ(f.DisplayFiles().size(), 2u * users.size());
  // One batch: a flush of the file system and one of the directory; a run slowed past the
  // batch's longest wait makes a second. A flush per block would be eight.
  const int syncs = f.fs.Count(FileOperation::Sync) - syncsBefore;
  // The lower bound shows that the notices are flushed at all; the upper one leaves room for two
  // batches of two flushes.
  EXPECT_GE(syncs, 2);
  EXPECT_LE(syncs, 4);
}

}  // namespace
}  // namespace tb::test
