/*
 * Tests the locks taken on the user file, for one record or for the whole file, against a second
 * open of the same file. One side takes a lock, the other side tries, and the result shows whether
 * the two collide. A UserFileLock holds its lock until it is destroyed, so scopes and temporaries
 * decide when a record is free again.
 */
#include "core/user_file_lock.h"

#include <gtest/gtest.h>

#include "core/record_file.h"
#include "core/user_record.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

using test::MakeUser;
using test::ProgramFixture;

// A second open of the fixture's TBUSERS.DAT, as another tbusers process would hold it.
struct OtherHolder {
  explicit OtherHolder(ProgramFixture& f) : file(f.fs) {
    // A constructor can't use ASSERT_EQ, which needs a function returning void, so a failed open
    // is recorded and the test goes on.
    EXPECT_EQ(file.Open(f.P().names.userFile, kUserRecordSize), 0);
  }
  RecordFile file;
};

class UserFileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three users occupy records 0 to 2, so record 3 is the place behind the last.
    f.WriteAndOpenFiles({MakeUser("Ann One"), MakeUser("Bob Two"), MakeUser("Cy Three")});
  }
  ProgramFixture f;
};

TEST_F(UserFileLockTest, RecordHeldElsewhereIsBusyAndSaidOnRow24WhileOthersAreFree) {
  OtherHolder other(f);
  ASSERT_EQ(other.file.Lock(1, 1, 0), 0);

  const UserFileLock busy = UserFileLock::OnRecord(f.P(), 1, "Record change", true);
  EXPECT_FALSE(busy.Held());
  EXPECT_NE(f.Row(24).find("Record change busy: TBUSERS.DAT is locked by another program!"),
            std::string::npos);

  // The temporary gives its lock up at the end of the statement, so nothing stays held for the
  // next check.
  EXPECT_TRUE(UserFileLock::OnRecord(f.P(), 2, "Record change", true).Held());
  other.file.Unlock(1, 1);
  EXPECT_TRUE(UserFileLock::OnRecord(f.P(), 1, "Record change", true).Held());
}

TEST_F(UserFileLockTest, RecordLockKeepsOutItsOwnRecordOnly) {
  const UserFileLock mine = UserFileLock::OnRecord(f.P(), 1, "Record change", false);
  ASSERT_TRUE(mine.Held());
  OtherHolder other(f);
  EXPECT_EQ(other.file.Lock(1, 1, 0), EWOULDBLOCK);
  for (const std::int32_t record : {0, 2, 3}) {  // 3: a record being added behind the last
    EXPECT_EQ(other.file.Lock(record, 1, 0), 0) << record;
    other.file.Unlock(record, 1);
  }
}

// Some network mounts keep no locks: the functions go on as before there were locks.
TEST_F(UserFileLockTest, AFileSystemWithoutLocksLetsEveryFunctionGoOn) {
  f.fs.lockError = ENOLCK;
  EXPECT_TRUE(UserFileLock::OnRecord(f.P(), 1, "Record change", true).Held());
  EXPECT_TRUE(UserFileLock::OnWholeFile(f.P(), "Pack", true).Held());
  EXPECT_EQ(f.Row(24).find("busy"), std::string::npos) << f.Row(24);
}

TEST_F(UserFileLockTest, WholeFileLockKeepsOutEveryRecordAndAnAppendAndIsLetGoAtItsEnd) {
  {
    const UserFileLock whole = UserFileLock::OnWholeFile(f.P(), "Pointer rebuild", false);
    ASSERT_TRUE(whole.Held());
    OtherHolder other(f);
    EXPECT_EQ(other.file.Lock(0, 1, 0), EWOULDBLOCK);
    EXPECT_EQ(other.file.Lock(3, 1, 0), EWOULDBLOCK);  // a record being added behind the last
  }
  OtherHolder other(f);
  // This succeeds only because the inner scope has ended; it then stays held and makes the last
  // attempt fail.
  EXPECT_EQ(other.file.Lock(0, 0, 0), 0);
  EXPECT_FALSE(UserFileLock::OnWholeFile(f.P(), "Pointer rebuild", false).Held());
}

}  // namespace
}  // namespace tb
