#include "core/coordination_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "core/program.h"
#include "core/user_record.h"
#include "support/program_fixture.h"
#include "support/run_as_member.h"

namespace tb {
namespace {

using test::MakeUser;
using test::ProgramFixture;

// TBUSERS.LCK as another tbusers process holds it: an open of its own.
struct OtherProcess {
  explicit OtherProcess(ProgramFixture& f) {
    int error = 0;
    file = fs.Open(f.dir.File("TBUSERS.LCK"), host::OpenMode::Append, error, true);
    EXPECT_NE(file, nullptr) << host::ErrorText(error);
  }
  host::PosixFileSystem fs;
  std::unique_ptr<host::File> file;
};

class CoordinationLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.WriteAndOpenFiles({MakeUser("Ann One"), MakeUser("Bob Two"), MakeUser("Cy Three")});
  }
  bool RowSays(const std::string& text) { return f.Row(24).find(text) != std::string::npos; }
  ProgramFixture f;
};

TEST_F(CoordinationLockTest, SharedLocksGoTogetherAndKeepOutAPackUntilTheLastIsLetGo) {
  OtherProcess other(f);
  ASSERT_EQ(other.file->LockWhole(false, 0), 0);
  {
    const CoordinationLock lock = CoordinationLock::Shared(f.P(), "Record change", true);
    EXPECT_TRUE(lock.Held());
    OtherProcess packer(f);
    EXPECT_EQ(packer.file->LockWhole(true, 0), EWOULDBLOCK);
  }
  EXPECT_FALSE(CoordinationLock::Exclusive(f.P(), "Pack", true).Held());
  EXPECT_TRUE(RowSays("Pack busy: another tbusers is working on the user files!"));
  other.file->UnlockWhole();
  const CoordinationLock pack = CoordinationLock::Exclusive(f.P(), "Pack", true);
  EXPECT_TRUE(pack.Held());
  EXPECT_EQ(other.file->LockWhole(false, 0), EWOULDBLOCK);
}

TEST_F(CoordinationLockTest, APackElsewhereMakesEveryFunctionBusyAndAJobSaysItAsALine) {
  OtherProcess packer(f);
  ASSERT_EQ(packer.file->LockWhole(true, 0), 0);
  EXPECT_FALSE(CoordinationLock::Shared(f.P(), "Add user", true).Held());
  EXPECT_TRUE(RowSays("Add user busy: another tbusers is packing or rebuilding the user files!"));

  f.P().settings.jobLockWaitMs = 50;
  EXPECT_FALSE(CoordinationLock::Shared(f.P(), "Security change", false).Held());
  EXPECT_NE(f.backend.PlainOutput().find("Security change busy: another tbusers is packing"), std::string::npos);
  // The recovery of a killed pack keeps away from a live one, without a word.
  EXPECT_FALSE(CoordinationLock::ExclusiveIfFree(f.P()).Held());

  packer.file->UnlockWhole();
  EXPECT_TRUE(CoordinationLock::Shared(f.P(), "Security change", false).Held());
  EXPECT_TRUE(CoordinationLock::ExclusiveIfFree(f.P()).Held());
}

TEST_F(CoordinationLockTest, AJobWaitsForAPackThatEndsWithinItsWait) {
  OtherProcess packer(f);
  ASSERT_EQ(packer.file->LockWhole(true, 0), 0);
  f.P().settings.jobLockWaitMs = 5000;
  const pid_t child = fork();
  if (child == 0) {
    usleep(200 * 1000);
    packer.file->UnlockWhole();
    _exit(0);
  }
  // The child's copy of the open lets go of the lock for both.
  EXPECT_TRUE(CoordinationLock::Shared(f.P(), "Security change", false).Held());
  EXPECT_GT(waitpid(child, nullptr, 0), 0);
}

TEST_F(CoordinationLockTest, NestedLocksGoWithTheOuterOneAndAPackIsNeverTakenInsideAShared) {
  {
    const CoordinationLock pack = CoordinationLock::Exclusive(f.P(), "Pack", true);
    ASSERT_TRUE(pack.Held());
    EXPECT_TRUE(CoordinationLock::Shared(f.P(), "Record display", true).Held());
    OtherProcess other(f);
    EXPECT_EQ(other.file->LockWhole(false, 0), EWOULDBLOCK);  // the inner one let go of nothing
  }
  {
    const CoordinationLock shared = CoordinationLock::Shared(f.P(), "Listing", true);
    EXPECT_FALSE(CoordinationLock::Exclusive(f.P(), "Pack", true).Held());
    OtherProcess other(f);
    EXPECT_EQ(other.file->LockWhole(false, 0), 0);  // still shared
    EXPECT_EQ(other.file->LockWhole(true, 0), EWOULDBLOCK);
  }
  OtherProcess other(f);
  EXPECT_EQ(other.file->LockWhole(true, 0), 0);
}

TEST_F(CoordinationLockTest, LockFileIsMadeForItsOwnerOnly) {
  ASSERT_EQ(chmod(f.dir.File("TBUSERS.DAT").c_str(), 0644), 0);  // the group may only read it
  const CoordinationLock lock = CoordinationLock::Shared(f.P(), "Listing", false);
  ASSERT_TRUE(lock.Held());
  struct stat st {};
  ASSERT_EQ(stat(f.dir.File("TBUSERS.LCK").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Takes the coordination lock as a job does, in a child running as this account, a member of
// group; true when the child held it (not when it was refused as a job is: a fatal file error
// or the program's end).
bool LocksAs(ProgramFixture& f, uid_t user, gid_t group) {
  return test::RunAsMember(user, group, [&] {
           return CoordinationLock::Shared(f.P(), "Security change", false).Held() ? 0 : 1;
         }) == 0;
}

// A board whose files a group shares (TBUSERS.DAT group-writable): the lock file the first
// member makes lets every other member lock it too, and gets no bits beyond the group's
// read and write.
TEST_F(CoordinationLockTest, OnABoardAGroupSharesEveryMemberCanLock) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as the group's members";
  constexpr gid_t kSysops = 4300;
  constexpr uid_t kAnn = 4301, kBob = 4302;
  struct Case {
    mode_t userFile;
    mode_t lockFile;
    bool bobLocks;
  };
  const std::vector<Case> cases = {
      {0660, 0660, true}, {02660, 0660, true}, {0666, 0660, true}, {0640, 0600, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "TBUSERS.DAT " << std::oct << c.userFile);
    ProgramFixture g;
    g.WriteAndOpenFiles({MakeUser("Ann One")});
    ASSERT_TRUE(test::ShareBoard(g.dir.Path(), kAnn, kSysops, c.userFile));
    EXPECT_TRUE(LocksAs(g, kAnn, kSysops));
    struct stat st {};
    ASSERT_EQ(stat(g.dir.File("TBUSERS.LCK").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.lockFile);
    EXPECT_EQ(st.st_uid, kAnn);
    if (c.bobLocks) {
      EXPECT_EQ(st.st_gid, kSysops);
    }
    EXPECT_EQ(LocksAs(g, kBob, kSysops), c.bobLocks);
  }
}

// Another account may read the board's files but not the lock file the owner's runs made (a
// second sysop looking at a copy, say): a run that only reads them goes on without the lock;
// one that has the user file open for writing is still refused.
TEST_F(CoordinationLockTest, AReaderThatMayNotOpenTheLockFileGoesOnWithoutIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another account";
  { OtherProcess owner(f); }  // the owner's TBUSERS.LCK, for the owner only
  ASSERT_EQ(chmod(f.dir.Path().c_str(), 0755), 0);
  constexpr uid_t kOther = 4400;
  EXPECT_FALSE(LocksAs(f, kOther, kOther));
  ASSERT_EQ(f.P().userFile.Open(f.P().names.userFile, kUserRecordSize, FileAccess::ReadOnly), 0);
  EXPECT_TRUE(LocksAs(f, kOther, kOther));
}

TEST_F(CoordinationLockTest, MadeByRootItBelongsToTheOwnerOfTheUserFileWhoCanLockItThen) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  constexpr uid_t kBoard = 4321;
  ASSERT_EQ(chown(f.dir.File("TBUSERS.DAT").c_str(), kBoard, kBoard), 0);
  ASSERT_TRUE(CoordinationLock::Shared(f.P(), "Pack", true).Held());
  struct stat st {};
  ASSERT_EQ(stat(f.dir.File("TBUSERS.LCK").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kBoard);
  EXPECT_EQ(st.st_gid, kBoard);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The board's account (a child that is nobody else) locks it as a job of its own would.
  ASSERT_EQ(chmod(f.dir.Path().c_str(), 0755), 0);
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(kBoard) != 0 || setuid(kBoard) != 0) _exit(3);
    host::PosixFileSystem fs;
    int error = 0;
    const auto file = fs.Open(f.dir.File("TBUSERS.LCK"), host::OpenMode::Append, error, true);
    _exit(file != nullptr && file->LockWhole(false, 0) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(CoordinationLockTest, TakingTheLockOpensTheDataFilesAPackPutInPlace) {
  // Another tbusers packed: new files of two users renamed over the three names.
  const std::vector<UserRecord> packed = {MakeUser("Bob Two"), MakeUser("Cy Three")};
  ASSERT_EQ(mkdir(f.dir.File("new").c_str(), 0700), 0);
  test::WriteDataFiles(f.dir.File("new"), packed);
  for (const char* name : {"TBUSERS.DAT", "TBUSERS.PTR", "TBUSERS.MSG"}) {
    ASSERT_EQ(std::rename(f.dir.File(std::string("new/") + name).c_str(), f.dir.File(name).c_str()), 0);
  }
  f.P().userFile.Seek(2);
  const CoordinationLock lock = CoordinationLock::Shared(f.P(), "Add user", true);
  ASSERT_TRUE(lock.Held());
  EXPECT_TRUE(f.P().coordination.userFileReopened);
  EXPECT_EQ(f.P().userFile.Count(), 2);
  EXPECT_EQ(f.P().pointerFile.Count(), 2);
  EXPECT_EQ(f.P().lastMessageFile.Count(), 2);
  EXPECT_EQ(f.P().userFile.Position(), 2);
  f.P().ReadUser(0);
  EXPECT_EQ(f.P().recordBuffer.userName.Text(), "Bob Two");
  // The lock did not move with the names.
  OtherProcess packer(f);
  EXPECT_EQ(packer.file->LockWhole(true, 0), EWOULDBLOCK);
}

TEST_F(CoordinationLockTest, ALockFileThatIsNotAPlainFileIsRefusedAndNothingIsMadeThroughIt) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path, const std::string& target)> make;
    const char* said;
  };
  const Case cases[] = {
      {"link", [](const std::string& p, const std::string& t) { ASSERT_EQ(symlink(t.c_str(), p.c_str()), 0); },
       "is a symbolic link"},
      {"dangling link", [](const std::string& p, const std::string&) {
         ASSERT_EQ(symlink("/nonexistent/elsewhere", p.c_str()), 0); }, "is a symbolic link"},
      {"fifo", [](const std::string& p, const std::string&) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "is not a regular file"},
      {"directory", [](const std::string& p, const std::string&) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); },
       "is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramFixture g;
    g.WriteAndOpenFiles({MakeUser("Ann One")});
    const std::string target = g.dir.File("elsewhere");
    c.make(g.dir.File("TBUSERS.LCK"), target);
    g.P().settings.jobLockWaitMs = 0;
    EXPECT_FALSE(CoordinationLock::Shared(g.P(), "Security change", false).Held());
    EXPECT_NE(g.backend.PlainOutput().find(std::string("Security change not done: TBUSERS.LCK ") + c.said),
              std::string::npos)
        << g.backend.PlainOutput();
    EXPECT_FALSE(test::FileExists(target));
  }
}

}  // namespace
}  // namespace tb
