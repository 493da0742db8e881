/*
 * Checks the pack on real files in a temporary directory: marked records, and callers away for at
 * least the days typed, leave the user and message files, and the pointer file is rebuilt to
 * match. Start writes and opens the files and draws the screen, Pack supplies the answers and runs
 * the pack, and the bytes on disk are compared with an encoding of the users that should remain.
 * Later tests link or hold the files, make operations fail or collect crash states, and expect the
 * user and message files to be of one generation. Tests that loop over cases begin each with a
 * fresh fixture, because injected faults stay with it.
 */
#include "maintenance/pack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/dos_codes.h"
#include "core/journal.h"
#include "core/journal_change.h"
#include "core/program_end.h"
#include "editor/editor.h"
#include "editor/editor_loop.h"
#include "editor/record_screen.h"
#include "maintenance/maintenance.h"
#include "maintenance/pack_files.h"
#include "support/holding_process.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

using test::EncodeLastMessages;
using test::EncodePointers;
using test::EncodeUsers;
using test::FileExists;
using test::MakeUser;
using test::ProgramFixture;
using test::ReadFileBytes;

// Today of the tests' clock: 06-30-90.
constexpr std::chrono::year_month_day kToday{std::chrono::year{1990}, std::chrono::month{6}, std::chrono::day{30}};

// MM-DD-YY HH:MM of the day so many days before today.
std::string CalledDaysAgo(int days) {
  // Going through sys_days lets the subtraction cross months and years: 30 days before 06-30-90 is
  // 05-31-90.
  const std::chrono::year_month_day date{std::chrono::sys_days{kToday} - std::chrono::days{days}};
  // The text takes 14 characters and its terminator, so 16 bytes are enough.
  char text[16];
  std::snprintf(text, sizeof text, "%02u-%02u-%02d 18:30", static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(date.year()) % 100);
  return text;
}

UserRecord User(const std::string& name, int daysAgo, bool deleted = false) {
  UserRecord user = MakeUser(name);
  user.lastTimeOn.Assign(CalledDaysAgo(daysAgo));
  user.deleted = deleted ? 1 : 0;
  return user;
}

// Raw bytes and not decoded records, so that equality covers every byte of the three files. A
// default Files stands for three empty ones.
struct Files {
  std::vector<std::uint8_t> users, pointers, messages;
  bool operator==(const Files&) const = default;
};

class PackTest : public ::testing::Test {
 protected:
  // Must be declared before editor: members are initialised in this order, and the editor's
  // initialiser reaches the program through this pointer.
  std::unique_ptr<ProgramFixture> fixture = std::make_unique<ProgramFixture>();
  ProgramFixture& F() const { return *fixture; }
  Program& P() const { return fixture->P(); }
  std::unique_ptr<Editor> editor = std::make_unique<Editor>(P());
  Editor& E() const { return *editor; }
  // A fresh program on a fresh directory, for the next case of a table.
  void Fresh() {
    fixture = std::make_unique<ProgramFixture>();
    // The editor is bound to one Program, so it has to be made again as soon as the fixture is
    // replaced. Faults for a case are set after this call, since they belong to the new fixture's
    // file system.
    editor = std::make_unique<Editor>(P());
    reports.clear();
  }
  std::vector<std::string> reports;  // the purge report's line, read during its pause

  void Start(const std::vector<UserRecord>& users) {
    F().WriteAndOpenFiles(users);
    P().console.ClearWindow();
    DrawRecordTemplate(P());
    ShowRecord(E(), 0, false, kNoKind);
    // The report is read from inside the pause, while it is on the screen. The length of 2500 ms
    // tells its pause from others, such as the 3000 ms one after the message about disk space.
    F().clock.onPause = [this](int ms) {
      if (ms == 2500) reports.push_back(F().Row(19, 29, 51));
    };
  }

  Files OnDisk() const {
    return {ReadFileBytes(F().dir.File("TBUSERS.DAT")), ReadFileBytes(F().dir.File("TBUSERS.PTR")),
            ReadFileBytes(F().dir.File("TBUSERS.MSG"))};
  }

  // The users must be given in file order, because the user and message files keep the order of
  // the records that stay.
  static Files PackedTo(const std::vector<UserRecord>& users) {
    return {EncodeUsers(users), EncodePointers(users), EncodeLastMessages(users)};
  }

  // Runs the pack with these keys typed as it asks for them.
  void Pack(const std::string& keys) {
    F().backend.Later(keys);
    PackUserFile(P());
  }

  // Looks in the data directory only; a test whose files lie elsewhere has to search that place
  // itself.
  bool TemporariesLeft() const {
    return FileExists(F().dir.File("TBUSERS.NEW")) || FileExists(F().dir.File("TBUSERS.$EW"));
  }
};

TEST_F(PackTest, PurgesFromExactlyTheDaysGivenAndEveryMarkedRecord) {
  const std::vector<UserRecord> users{User("Thirty Days", 30), User("Twenty Nine", 29),
                                      User("Marked Today", 0, true), User("Today Caller", 0),
                                      User("Long Gone", 400)};
  Start(users);
  Pack("Y30\r");
  // The limit is inclusive: at 30 days the caller of 30 days ago goes and the one of 29 stays. The
  // marked record goes although its user called today, which leaves indexes 1 and 3.
  EXPECT_TRUE(OnDisk() == PackedTo({users[1], users[3]}));
  // The row is read from column 29 to 51, which is 23 characters: 19 of text and 4 blanks.
  EXPECT_EQ(reports, std::vector<std::string>{"Purged 3 record(s)!    "});
  EXPECT_FALSE(TemporariesLeft());
  // Both files are the packed ones, open, and the user file stands behind its last record.
  EXPECT_EQ(P().userFile.Count(), 2);
  EXPECT_EQ(P().lastMessageFile.Count(), 2);
  EXPECT_EQ(P().userFile.Position(), 2);
  EXPECT_EQ(P().recordBuffer.userName.Text(), "Today Caller");
  EXPECT_EQ(P().console.Grid().cursorShape, host::CursorShape::Underline);
}

TEST_F(PackTest, RepliesAtTheDaysPrompt) {
  const std::vector<UserRecord> users{User("Today Caller", 0), User("Yesterday", 1), User("Marked", 5, true),
                                      User("Ancient", 3000)};
  struct Case {
    const char* keys;
    // Indexes into users, in file order.
    std::vector<int> kept;  // empty with abandoned: nothing written
    bool abandoned;
  };
  // Each case that packs drops the marked record at index 2, so the days decide only about the
  // others. With Y1 the callers of 1 and 3000 days ago go; with Y-1 the limit of 65535 is above
  // 3000, and nobody goes for their date.
  const Case cases[] = {
      {"Y-1\r", {0, 1, 3}, false},   // -1 is 65535 days
      {"Y1\r", {0}, false},          // everybody not on today
      {"N", {0, 1, 3}, false},       // declined: only the marked record
      {"\x1b", {0, 1, 3}, false},    // Esc at the question answers no
      {"Y0\r", {}, true},
      {"Y\r", {}, true},             // empty
      {"Y\x1b", {}, true},           // Esc
      {"Y-\r", {}, true},            // no number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.keys)));
    Fresh();
    Start(users);
    const Files before = OnDisk();
    // Taken after Start, so that only pauses made by the pack are compared. An abandoned pack
    // shows no report and must not pause.
    const std::int64_t paused = F().clock.pausedMs;
    Pack(c.keys);
    if (c.abandoned) {
      EXPECT_TRUE(OnDisk() == before);
      EXPECT_EQ(F().clock.pausedMs, paused);
      EXPECT_EQ(F().Row(17, 26, 54), std::string(29, ' '));  // no window was opened
    } else {
      std::vector<UserRecord> kept;
      for (int i : c.kept) kept.push_back(users[i]);
      EXPECT_TRUE(OnDisk() == PackedTo(kept));
    }
    EXPECT_FALSE(TemporariesLeft());
  }
}

TEST_F(PackTest, FreeSpaceEqualToBothFilesIsTooLittle) {
  const std::vector<UserRecord> users{User("Kept", 1), User("Marked", 1, true)};
  Start(users);
  const Files before = OnDisk();
  // The need is the size of the user and message files together, without the pointer file. Free
  // space must be greater than this sum: equal is refused, one byte more is accepted.
  const std::int64_t both = static_cast<std::int64_t>(before.users.size() + before.messages.size());
  F().fs.freeBytes = both;
  // No keys are supplied, because the pack gives up before it asks its first question.
  Pack("");
  EXPECT_TRUE(OnDisk() == before);
  EXPECT_NE(F().Row(24).find("There is not enough disk space to perform pack!"), std::string::npos);
  EXPECT_EQ(F().clock.pausedMs, 3000);

  // One byte more and the pack goes on (far beyond 32 bits too).
  F().fs.freeBytes = both + 1;
  Pack("N");
  EXPECT_TRUE(OnDisk() == PackedTo({users[0]}));
  // The low 32 bits of this value are all zero, so a count cut to 32 bits would look like a full
  // disk and the pack would be refused. The files are already packed, so a second pack must leave
  // them as they are.
  F().fs.freeBytes = std::int64_t{1} << 40;
  Pack("N");
  EXPECT_TRUE(OnDisk() == PackedTo({users[0]}));
}

TEST_F(PackTest, EveryRecordMarkedLeavesThreeEmptyFiles) {
  Start({User("One", 1, true), User("Two", 2, true), User("Three", 3, true)});
  Pack("N");
  // Nothing is left to copy, yet the pack still has to put the empty files in place and keep them
  // open, with a count of 0 each.
  EXPECT_TRUE(OnDisk() == Files{});
  EXPECT_EQ(reports, std::vector<std::string>{"Purged 3 record(s)!    "});
  EXPECT_EQ(P().userFile.Count(), 0);
  EXPECT_EQ(P().lastMessageFile.Count(), 0);
}

TEST_F(PackTest, ReplacedFilesKeepTheirRightsAndALinkAtATemporaryIsNeverWrittenThrough) {
  const std::vector<UserRecord> users{User("Kept", 1), User("Marked", 1, true)};
  Start(users);
  // The two modes differ, so rights taken from the wrong file would show as well as rights not
  // carried over.
  chmod(F().dir.File("TBUSERS.DAT").c_str(), 0640);
  chmod(F().dir.File("TBUSERS.MSG").c_str(), 0604);
  test::WriteFileBytes(F().dir.File("victim"), {'v'});
  // A link waits at each temporary name. Writing through it would overwrite victim, so the single
  // byte found there afterwards shows that the pack made files of its own.
  ASSERT_EQ(symlink(F().dir.File("victim").c_str(), F().dir.File("TBUSERS.NEW").c_str()), 0);
  ASSERT_EQ(symlink(F().dir.File("victim").c_str(), F().dir.File("TBUSERS.$EW").c_str()), 0);
  Pack("N");
  EXPECT_TRUE(OnDisk() == PackedTo({users[0]}));
  EXPECT_EQ(ReadFileBytes(F().dir.File("victim")), std::vector<std::uint8_t>{'v'});
  struct stat st;
  ASSERT_EQ(stat(F().dir.File("TBUSERS.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(stat(F().dir.File("TBUSERS.MSG").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_FALSE(TemporariesLeft());
}

TEST_F(PackTest, AUserFileTheSysopLinkedElsewhereIsReplacedWhereItLies) {
  const std::vector<UserRecord> users{User("Kept", 1), User("Marked", 1, true)};
  const std::string store = F().dir.File("store");
  ASSERT_EQ(mkdir(store.c_str(), 0700), 0);
  test::WriteFileBytes(store + "/users.dat", EncodeUsers(users));
  test::WriteDataFiles(F().dir.Path(), users);
  // The data files are written first and the user file is then exchanged for a link, so the other
  // two lie in the directory as usual.
  ASSERT_EQ(unlink(F().dir.File("TBUSERS.DAT").c_str()), 0);
  ASSERT_EQ(symlink((store + "/users.dat").c_str(), F().dir.File("TBUSERS.DAT").c_str()), 0);
  Start(users);  // writes through the link, then opens the three files
  Pack("N");
  struct stat st;
  // lstat looks at the link itself, where stat would follow it. Had the packed file been put in
  // the link's place, this would be a regular file and the one in store would still hold the old
  // records.
  ASSERT_EQ(lstat(F().dir.File("TBUSERS.DAT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFileBytes(store + "/users.dat"), EncodeUsers({users[0]}));
  EXPECT_TRUE(OnDisk() == PackedTo({users[0]}));
  EXPECT_FALSE(TemporariesLeft());
}

TEST_F(PackTest, RunAsRootTheThreeFilesKeepTheBoardsOwnerAndNeverASetIdBit) {
  if (geteuid() != 0) GTEST_SKIP() << "giving files away needs root";
  const std::vector<UserRecord> users{User("Kept", 1), User("Marked", 1, true)};
  Start(users);
  // The BBS's account owns the files; the pack (and the index rebuilt after it) runs as root.
  struct Owned {
    const char* name;
    mode_t mode;     // as the board left it
    mode_t packed;   // as the packed file has it
  };
  // 06640 carries both set-ID bits, 01600 the sticky bit and 02644 the set-group-ID bit. The
  // packed files keep only the lower nine bits.
  const Owned files[] = {{"TBUSERS.DAT", 06640, 0640}, {"TBUSERS.MSG", 01600, 0600}, {"TBUSERS.PTR", 02644, 0644}};
  for (const Owned& o : files) {
    // The owner is set before the mode, because chown may clear set-ID bits.
    ASSERT_EQ(chown(F().dir.File(o.name).c_str(), 4321, 4322), 0);
    ASSERT_EQ(chmod(F().dir.File(o.name).c_str(), o.mode), 0);
  }
  Pack("N");
  EXPECT_TRUE(OnDisk() == PackedTo({users[0]}));
  for (const Owned& o : files) {
    SCOPED_TRACE(o.name);
    struct stat st;
    ASSERT_EQ(stat(F().dir.File(o.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    // The mask takes in the three special bits too; with 0777 a set-ID bit that survived would go
    // unnoticed.
    EXPECT_EQ(st.st_mode & 07777, o.packed);
  }
}

// A directory on another file system than the data directory's (a tmpfs), removed afterwards.
class OtherFileSystemDirectory {
 public:
  // mkdtemp writes the final name into its argument, which is why pattern is an array. When it
  // fails the path stays empty: the destructor then removes nothing and ApartFrom answers false,
  // so the test is skipped.
  OtherFileSystemDirectory() {
    char pattern[] = "/dev/shm/tbusers-other-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~OtherFileSystemDirectory() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  // True when it was made and lies on another file system than directory.
  bool ApartFrom(const std::string& directory) const {
    struct stat here, there;
    // The device numbers decide, not the paths, since /dev/shm need not be a file system of its
    // own. A path that cannot be examined counts as not apart.
    return !path_.empty() && stat(directory.c_str(), &here) == 0 && stat(path_.c_str(), &there) == 0 &&
           here.st_dev != there.st_dev;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

TEST_F(PackTest, FilesLinkedFromAnotherFileSystemArePackedWhereTheyLie) {
  OtherFileSystemDirectory other;
  if (!other.ApartFrom(F().dir.Path())) GTEST_SKIP() << "no tmpfs at /dev/shm apart from the test directory";
  const std::vector<UserRecord> users{User("Kept", 1), User("Marked", 1, true), User("Also Kept", 3)};
  for (const char* name : {"TBUSERS.DAT", "TBUSERS.MSG"}) {
    const std::string target = other.Path() + "/" + name;
    // The target must be there before Start writes through the link; the pointer file stays in the
    // data directory.
    test::WriteFileBytes(target, {});
    ASSERT_EQ(symlink(target.c_str(), F().dir.File(name).c_str()), 0);
  }
  Start(users);  // writes through the links, then opens the three files
  Pack("N");
  EXPECT_TRUE(OnDisk() == PackedTo({users[0], users[2]})) << F().Row(24);
  for (const char* name : {"TBUSERS.DAT", "TBUSERS.MSG"}) {
    struct stat st;
    ASSERT_EQ(lstat(F().dir.File(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
  }
  // Nothing of the pack stays on either file system.
  EXPECT_FALSE(TemporariesLeft());
  // The whole directory is listed, so a leftover under any name is found, not only the two known
  // temporary names. Directory order is unspecified, hence the sort.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(other.Path())) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"TBUSERS.DAT", "TBUSERS.MSG"}));
}

TEST_F(PackTest, AFileSystemWithoutAtomicSwapsIsNamedAndNothingChanges) {
  struct Case {
    const char* file;
    int error;
  };
  // The two error codes must lead to the same message. In the case of TBUSERS.MSG the user file
  // has already been exchanged when the failure comes, so leaving both files unchanged takes an
  // exchange back.
  for (const Case c : {Case{"TBUSERS.DAT", EINVAL}, Case{"TBUSERS.DAT", ENOTSUP}, Case{"TBUSERS.MSG", EINVAL}}) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.error));
    Fresh();
    F().fs.failExchangeOn = c.file;
    F().fs.renameError = c.error;
    const std::vector<UserRecord> users{User("Kept", 1), User("Marked", 1, true)};
    Start(users);
    const Files before = OnDisk();
    Pack("N");
    EXPECT_TRUE(OnDisk() == before);
    EXPECT_FALSE(TemporariesLeft());
    EXPECT_NE(F().Row(24).find(std::string("Pack failed (") + c.file +
                               ": file system has no atomic swap), nothing changed!"),
              std::string::npos)
        << F().Row(24);
  }
}

TEST_F(PackTest, AnotherProcessHoldingTheFilesIsNamedAndThePackWaitsForTheSysopsYes) {
  const std::vector<UserRecord> users{User("Kept", 1), User("Marked", 1, true)};
  struct Case {
    const char* held;
    const char* keys;
    bool packed;
  };
  // n, Enter and Esc all decline, so only an explicit y lets the pack go on. In yN the y answers
  // this question and the N the one about purging by days, so just the marked record goes.
  for (const Case c : {Case{"TBUSERS.DAT", "n", false}, Case{"TBUSERS.MSG", "\r", false},
                       Case{"TBUSERS.DAT", "\x1b", false}, Case{"TBUSERS.MSG", "yN", true}}) {
    SCOPED_TRACE(std::string(c.held) + " " + testing::PrintToString(std::string(c.keys)));
    Fresh();
    Start(users);
    const Files before = OnDisk();
    test::HoldingProcess board(F().dir.File(c.held));
    ASSERT_GT(board.Pid(), 0);
    Pack(c.keys);
    EXPECT_TRUE(OnDisk() == (c.packed ? PackedTo({users[0]}) : before));
    // Declined, the question stays on row 24 (answered, the purge question took its place).
    if (!c.packed) {
      EXPECT_NE(F().Row(24).find(std::string(c.held) + " is in use by sleep (pid " + std::to_string(board.Pid()) +
                                 "): pack anyway? [y/N]"),
                std::string::npos)
          << F().Row(24);
    }
  }
  // Nobody else: no question.
  Fresh();
  Start(users);
  Pack("N");
  EXPECT_TRUE(OnDisk() == PackedTo({users[0]}));
}

TEST_F(PackTest, TheCopyHoldsARecordAnotherProgramAddedAndWaitsForNoneThatHoldsTheFile) {
  std::vector<UserRecord> users{User("Kept", 1), User("Marked", 1, true)};
  Start(users);
  (void)P().userFile.Count();  // the length as the editor last saw it
  users.push_back(User("Newcomer", 0));
  test::WriteDataFiles(F().dir.Path(), users);  // the BBS adds a caller, files kept open
  Pack("N");
  // The newcomer lies behind the two records the editor had counted. A pack that relied on that
  // count would lose the new caller without a word.
  EXPECT_TRUE(OnDisk() == PackedTo({users[0], users[2]}));

  // Another tbusers holds the whole file: the pack says so and changes nothing.
  users.push_back(User("Marked Too", 0, true));
  test::WriteDataFiles(F().dir.Path(), users);
  const Files before = OnDisk();
  // A second handle on the same file plays the other program; its lock must still be held when
  // Pack runs.
  RecordFile other(F().fs);
  ASSERT_EQ(other.Open(P().names.userFile, kUserRecordSize), 0);
  ASSERT_EQ(other.Lock(0, 0, 0), 0);
  Pack("N");
  EXPECT_TRUE(OnDisk() == before);
  EXPECT_NE(F().Row(24).find("Pack busy: TBUSERS.DAT is locked by another program!"), std::string::npos)
      << F().Row(24);
  EXPECT_FALSE(TemporariesLeft());
}

TEST_F(PackTest, AFailureAtAnyStepKeepsBothFilesAndSaysSo) {
  struct Case {
    const char* name;
    void (*inject)(test::TestFileSystem&);
  };
  const Case cases[] = {
      {"create TBUSERS.NEW", [](test::TestFileSystem& fs) { fs.failCreate = "TBUSERS.NEW"; }},
      {"create TBUSERS.$EW", [](test::TestFileSystem& fs) { fs.failCreate = "TBUSERS.$EW"; }},
      {"first write of TBUSERS.NEW", [](test::TestFileSystem& fs) { fs.failWritesOn = "TBUSERS.NEW"; }},
      {"second write of TBUSERS.NEW",
       [](test::TestFileSystem& fs) {
         // The first write succeeds and the second fails, so a partly filled temporary has to be
         // removed.
         fs.failWritesOn = "TBUSERS.NEW";
         fs.writesBeforeFailure = 1;
       }},
      {"write of TBUSERS.$EW", [](test::TestFileSystem& fs) { fs.failWritesOn = "TBUSERS.$EW"; }},
      {"flush of TBUSERS.NEW", [](test::TestFileSystem& fs) { fs.failSyncOn = "TBUSERS.NEW"; }},
      {"flush of TBUSERS.$EW", [](test::TestFileSystem& fs) { fs.failSyncOn = "TBUSERS.$EW"; }},
      {"flush of the directory", [](test::TestFileSystem& fs) { fs.directorySyncError = EIO; }},
      {"exchange with TBUSERS.DAT", [](test::TestFileSystem& fs) { fs.failExchangeOn = "TBUSERS.DAT"; }},
      // After the user file went in: it is put back.
      {"exchange with TBUSERS.MSG", [](test::TestFileSystem& fs) { fs.failExchangeOn = "TBUSERS.MSG"; }},
      {"read of TBUSERS.MSG", [](test::TestFileSystem& fs) { fs.failRead = "TBUSERS.MSG"; }},
  };
  // More than one block of records, so that a write half-way through fails.
  std::vector<UserRecord> users;
  // Of the 600 users the 200 with an index divisible by 3 are 500 days old, and number 7 is
  // marked. So 201 would go at 100 days and 399 stay.
  for (int i = 0; i < 600; ++i) users.push_back(User("User " + std::to_string(i), i % 3 == 0 ? 500 : 2, i == 7));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    c.inject(F().fs);
    Start(users);
    // Showing index 4 leaves the user file at position 5. The pack reads on through the file, so
    // finding 5 again after the failure shows that the position was put back.
    ShowRecord(E(), 4, false, kNoKind);
    const Files before = OnDisk();
    Pack("Y100\r");
    EXPECT_TRUE(OnDisk() == before);
    EXPECT_FALSE(TemporariesLeft());
    EXPECT_NE(F().Row(24).find("Pack failed ("), std::string::npos) << F().Row(24);
    EXPECT_NE(F().Row(24).find("nothing changed!"), std::string::npos) << F().Row(24);
    // The program goes on with the old files, where it was.
    EXPECT_EQ(P().userFile.Position(), 5);
    EXPECT_EQ(P().userFile.Count(), 600);
    // Reading the last of the 600 old records shows that the user file is open and usable after
    // the failure, not merely unchanged on disk.
    P().ReadUser(599);
    EXPECT_EQ(P().recordBuffer.userName.Text(), "User 599");
  }
}

// The removed users' entries go into the journal a few at a time as the copy goes: every one
// of them names the pack's first entry, and a failure after some blocks went in takes them all
// out again (the entry of another change before the pack stays).
TEST_F(PackTest, TheRemovedUsersGoInBlocksUnderOnePackAndAFailedPackTakesAllBack) {
  std::vector<UserRecord> users;
  std::vector<std::string> gone;
  for (int i = 0; i < 600; ++i) {
    users.push_back(User("User " + std::to_string(i), i % 3 == 0 ? 500 : 2, i == 7));
    // Collected in file order, which is also the order expected of the journal entries.
    if (i % 3 == 0 || i == 7) gone.push_back("User " + std::to_string(i));
  }
  // 201 entries, appended as each 256 records are copied: 87, 85, then the last 29.
  constexpr std::size_t kBlock = 16;
  Files before;
  const auto packWithOneEntryBefore = [&] {
    Start(users);
    before = OnDisk();
    UserRecordBytes bytes;
    EncodeUserRecord(users[1], bytes.data());
    // Before and after are the same bytes, as only the presence of this entry matters. It takes id
    // 1, so the pack's own entries begin at 2.
    JournalEntry earlier = ChangeEntry(P(), "edit S", 1, &bytes, &bytes);
    ASSERT_EQ(P().journal.Append(earlier), 0);
    F().backend.Later("Y100\r");
    PackUserFile(P(), kBlock);
  };
  packWithOneEntryBefore();
  ASSERT_EQ(reports.size(), 1u);
  JournalContents read = ReadJournal(P().fs, P().journal.Path(), true);
  ASSERT_EQ(read.entries.size(), gone.size() + 1);
  for (std::size_t i = 0; i < gone.size(); ++i) {
    // The entry at 0 is the earlier change, so removed user i is found at i + 1 with id i + 2. All
    // of them, the first included, carry 2 as their pack.
    const JournalEntry& entry = read.entries[i + 1];
    EXPECT_EQ(entry.id, static_cast<std::int64_t>(i + 2));
    EXPECT_EQ(entry.pack, 2) << entry.id;
    EXPECT_EQ(entry.name, gone[i]);
    EXPECT_TRUE(entry.before.has_value() && entry.msg.has_value());
  }

  struct Case {
    const char* name;
    void (*inject)(test::TestFileSystem&);
  };
  const Case cases[] = {
      {"third block of the journal",
       [](test::TestFileSystem& fs) {
         fs.failWritesOn = "TBUSERS.JNL";
         fs.writesBeforeFailure = 3;  // the entry before the pack, then two blocks
       }},
      // After the first block went in.
      {"second write of TBUSERS.NEW",
       [](test::TestFileSystem& fs) {
         fs.failWritesOn = "TBUSERS.NEW";
         fs.writesBeforeFailure = 1;
       }},
      {"flush of TBUSERS.$EW", [](test::TestFileSystem& fs) { fs.failSyncOn = "TBUSERS.$EW"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    c.inject(F().fs);
    packWithOneEntryBefore();
    EXPECT_TRUE(OnDisk() == before);
    EXPECT_FALSE(TemporariesLeft());
    EXPECT_NE(F().Row(24).find("nothing changed!"), std::string::npos) << F().Row(24);
    EXPECT_EQ(F().Row(24).find("keeps"), std::string::npos) << F().Row(24);
    read = ReadJournal(P().fs, P().journal.Path(), true);
    // Only the change made before the pack may remain: the entries are taken back by pack, not by
    // emptying the journal.
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].by, "edit S");
  }
}

TEST_F(PackTest, EveryFailurePointOfThePackLeavesOneGenerationOfBothFiles) {
  std::vector<UserRecord> users;
  for (int i = 0; i < 300; ++i) users.push_back(User("User " + std::to_string(i), i % 3 == 0 ? 500 : 2, i == 7));
  std::vector<UserRecord> kept;
  for (int i = 0; i < 300; ++i) {
    if (i % 3 != 0 && i != 7) kept.push_back(users[i]);
  }
  const Files packed = PackedTo(kept);
  using test::FileOperation;
  int points = 0;
  for (const FileOperation operation : {FileOperation::Open, FileOperation::Read, FileOperation::Write,
                                        FileOperation::Sync, FileOperation::Rename, FileOperation::Close}) {
    int pointsOfKind = 0;
    // The fault moves one operation further each round, until a round ends without it having
    // happened. That means the pack makes fewer than nth operations of this kind, and the sweep
    // goes on to the next kind.
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(testing::Message() << "the " << nth << ". " << test::FileOperationName(operation) << " fails");
      Fresh();
      Start(users);
      const Files before = OnDisk();
      // Set after Start, so that the operations of the set-up are not counted.
      F().fs.Fail({operation, nth, EIO});
      bool fatal = false;
      try {
        Pack("Y100\r");
      } catch (const FatalFileError&) {
        fatal = true;  // only the rebuild of TBUSERS.PTR after the pack ends the program
      }
      if (!F().fs.FaultHappened()) break;
      ++points;
      ++pointsOfKind;
      const Files now = OnDisk();
      // The user and message files are judged as a pair: one packed and the other old matches
      // neither condition, even if each file is whole in itself.
      const bool old = now.users == before.users && now.messages == before.messages;
      const bool packedPair = now.users == packed.users && now.messages == packed.messages;
      EXPECT_TRUE(old || packedPair);
      // The pointer file is rebuilt after the pair is in place, so old pointers beside a packed
      // pair are allowed, but never a mixture within the file.
      EXPECT_TRUE(now.pointers == before.pointers || now.pointers == packed.pointers);
      EXPECT_FALSE(TemporariesLeft());
      if (old) {
        // As long as the old pair stands the failure is reported on row 24 and the program goes
        // on; it may not end.
        EXPECT_FALSE(fatal);
        EXPECT_NE(F().Row(24).find("Pack failed ("), std::string::npos) << F().Row(24);
      }
      // Bounds the loop, should the fault happen in every round.
      ASSERT_LT(nth, 200);
    }
    // The pack does each kind of operation: a sweep that met none of a kind covered nothing.
    EXPECT_GT(pointsOfKind, 0) << test::FileOperationName(operation);
  }
  EXPECT_GT(points, 20);
}

// A crash of the machine at any moment of the pack leaves, once start-up has put back a pack
// cut short between its exchanges, the old pair or the packed pair; and a pack that is done
// stays done.
TEST_F(PackTest, ACrashAtAnyMomentLeavesOneGenerationOfBothFilesAndAFinishedPackStays) {
  std::vector<UserRecord> users, kept;
  // Of 30 users ten are too old and number 7 is marked, which leaves 19.
  for (int i = 0; i < 30; ++i) {
    users.push_back(User("User " + std::to_string(i), i % 3 == 0 ? 500 : 2, i == 7));
    if (i % 3 != 0 && i != 7) kept.push_back(users.back());
  }
  const Files packed = PackedTo(kept);
  Start(users);
  const Files before = OnDisk();
  // Watching begins after Start, so the states collected are those of the pack and not of the
  // set-up.
  F().fs.WatchForCrashes(F().dir.Path());
  const test::CrashModel& crashes = *F().fs.Crashes();
  std::set<test::DiskState> states;
  int version = -1;
  F().fs.beforeOperation = [&](test::FileOperation) {
    // States are collected only when the model has changed since the last call; starting at -1
    // makes the first call collect in any case. The set keeps equal states once, so each is
    // recovered a single time below.
    if (crashes.Version() == version) return;
    version = crashes.Version();
    states.merge(crashes.CrashStates());
  };
  Pack("Y100\r");
  // The hook refers to locals of this test, while the file system belongs to the fixture and
  // outlives them.
  F().fs.beforeOperation = nullptr;
  ASSERT_TRUE(OnDisk() == packed);
  // Lays one crash state out in a directory of its own and runs the start-up recovery there, on a
  // plain file system without injected faults. The files are read before the directory goes.
  const auto recovered = [](const test::DiskState& state) {
    test::TempDir dir;
    test::WriteDiskState(state, dir.Path());
    host::PosixFileSystem fs;
    RecoverInterruptedPack(fs, PackFilesIn(fs, dir.Path()));
    return Files{ReadFileBytes(dir.File("TBUSERS.DAT")), ReadFileBytes(dir.File("TBUSERS.PTR")),
                 ReadFileBytes(dir.File("TBUSERS.MSG"))};
  };
  for (const test::DiskState& state : states) {
    const Files now = recovered(state);
    const bool old = now.users == before.users && now.messages == before.messages;
    EXPECT_TRUE(old || (now.users == packed.users && now.messages == packed.messages));
    EXPECT_TRUE(now.pointers == before.pointers || now.pointers == packed.pointers);
  }
  // These are the states possible once the pack has returned. The old pair is no longer accepted
  // here, so the pack must have flushed its result before returning.
  for (const test::DiskState& state : crashes.CrashStates()) {
    const Files now = recovered(state);
    EXPECT_TRUE(now.users == packed.users && now.messages == packed.messages) << "the finished pack was lost";
  }
  // The sweep met the pack's flushes of files and of the directory, and crashes between them.
  EXPECT_GE(crashes.FilesSynced(), 2);
  EXPECT_GE(crashes.DirectoriesSynced(), 2);
  // With very few distinct states the loops above would have passed while testing almost nothing.
  EXPECT_GT(states.size(), 4u);
}

TEST_F(PackTest, StartUpPutsBackAPackKilledBetweenItsExchanges) {
  const std::vector<UserRecord> all{User("Kept", 1), User("Marked", 1, true), User("Also Kept", 2)};
  const std::vector<UserRecord> kept{all[0], all[2]};
  F().WriteAndOpenFiles(all);
  const std::string dat = F().dir.File("TBUSERS.DAT"), msg = F().dir.File("TBUSERS.MSG");
  const std::string datNew = F().dir.File("TBUSERS.NEW"), msgNew = F().dir.File("TBUSERS.$EW");

  // Killed after the first exchange: the new user file, the old message file.
  test::WriteFileBytes(datNew, EncodeUsers(all));
  test::WriteFileBytes(dat, EncodeUsers(kept));
  test::WriteFileBytes(msgNew, EncodeLastMessages(kept));
  // TBUSERS.DAT holds two records and TBUSERS.MSG still three, so the pair is mixed. The exchange
  // left the old user file under the temporary name, from where it can go back, and both
  // temporaries are removed.
  RecoverInterruptedPack(F().fs, PackFilesIn(F().fs, F().dir.Path()));
  EXPECT_EQ(ReadFileBytes(dat), EncodeUsers(all));
  EXPECT_EQ(ReadFileBytes(msg), EncodeLastMessages(all));
  EXPECT_FALSE(TemporariesLeft());

  // Killed after both, before the old files were removed: the packed pair stays.
  test::WriteFileBytes(dat, EncodeUsers(kept));
  test::WriteFileBytes(msg, EncodeLastMessages(kept));
  test::WriteFileBytes(datNew, EncodeUsers(all));
  test::WriteFileBytes(msgNew, EncodeLastMessages(all));
  // Here both files hold two records and belong together. The complete old files at the temporary
  // names must not be mistaken for something to put back.
  RecoverInterruptedPack(F().fs, PackFilesIn(F().fs, F().dir.Path()));
  EXPECT_EQ(ReadFileBytes(dat), EncodeUsers(kept));
  EXPECT_EQ(ReadFileBytes(msg), EncodeLastMessages(kept));
  EXPECT_FALSE(TemporariesLeft());

  // Killed while writing: a half-written TBUSERS.NEW goes, the files stay.
  test::WriteFileBytes(datNew, {1, 2, 3});
  // Three bytes are no whole user record and there is no TBUSERS.$EW beside them, so there is
  // nothing to exchange.
  RecoverInterruptedPack(F().fs, PackFilesIn(F().fs, F().dir.Path()));
  EXPECT_EQ(ReadFileBytes(dat), EncodeUsers(kept));
  EXPECT_FALSE(TemporariesLeft());
}

TEST_F(PackTest, FromTheEditorTheScreenShowsTheRecordTheFileHoldsAfterwards) {
  const std::vector<UserRecord> users{User("Alpha", 1), User("Bravo", 1, true), User("Charlie", 1),
                                      User("Delta", 1, true), User("Echo", 1)};
  Start(users);
  RegisterEditorCommands(E());
  RegisterMaintenanceCommands(E());
  // Record 4 of 5 shown; after the pack there are three, and the screen shows the last one.
  F().backend.TypeCodes({'+', '+', '+'});
  F().backend.TypeExtended(kF3);
  // Through the editor one key more is needed than when PackUserFile is called directly: Y for the
  // command, then N to the question about purging by days.
  F().backend.Type("YN");
  F().backend.Later("Q");
  RunRecordEditor(E());
  EXPECT_TRUE(OnDisk() == PackedTo({users[0], users[2], users[4]}));
  EXPECT_NE(F().Row(1).find("Record No. 3 of 3"), std::string::npos) << F().Row(1);
  EXPECT_EQ(F().Row(2, 20, 23), "Echo");
  EXPECT_EQ(P().recordBuffer.userName.Text(), "Echo");
  EXPECT_EQ(CurrentIndex(P()), 2);
}


// The pack puts other files under the same names, so the program has to go on with those. If it
// still wrote to the ones it had open before, the new user would be missing from the three files
// read here.
TEST_F(PackTest, AUserAddedAfterAPackGoesIntoThePackedFiles) {
  const std::vector<UserRecord> users{User("Alpha", 1), User("Bravo", 1, true), User("Charlie", 1)};
  Start(users);
  RegisterEditorCommands(E());
  RegisterMaintenanceCommands(E());
  F().backend.TypeExtended(kF3);
  F().backend.Type("YN");
  // An extended key arrives as a zero followed by its code. The string is built from a list of
  // characters, since a literal beginning with a zero would be taken as empty.
  F().backend.Later(std::string{'\0', static_cast<char>(kF9)} + "mary\rjones\ry" + "blue sky\ry" + "\r" +
                    "5155550199y" + "010270y" + "\r" + "Q");
  RunRecordEditor(E());
  const Files now = OnDisk();
  ASSERT_EQ(now.users.size(), 3 * kUserRecordSize);
  ASSERT_EQ(now.messages.size(), 3 * kLastMessageRecordSize);
  ASSERT_EQ(now.pointers.size(), 3 * kPointerRecordSize);
  // The first two records must be byte for byte what the pack left, so adding a user only appends.
  // The encoded vector is a temporary, but it lives until the whole expression is done.
  EXPECT_TRUE(std::equal(now.users.begin(), now.users.begin() + 2 * kUserRecordSize,
                         EncodeUsers({users[0], users[2]}).begin()));
  EXPECT_TRUE(std::equal(now.messages.begin(), now.messages.begin() + 2 * kLastMessageRecordSize,
                         EncodeLastMessages({users[0], users[2]}).begin()));
  // The third record starts at twice the record size. The name was typed in small letters and is
  // stored capitalised, the same in all three files.
  EXPECT_EQ(DecodeUserRecord(&now.users[2 * kUserRecordSize]).userName.Text(), "Mary Jones");
  EXPECT_EQ(DecodeLastMessageRecord(&now.messages[2 * kLastMessageRecordSize]).userName.Text(), "Mary Jones");
  EXPECT_EQ(DecodePointerRecord(&now.pointers[2 * kPointerRecordSize]).userName.Text(), "Mary Jones");
}

}  // namespace
}  // namespace tb
