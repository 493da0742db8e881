// Another program replaced TBUSERS.DAT (a pack, written beside and renamed over) while a record
// was on the screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "core/program.h"
#include "editor/editor.h"
#include "editor/record_screen.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

using test::EncodeUsers;
using test::MakeUser;
using test::ProgramFixture;
using test::ReadFileBytes;

// Writes users beside path and renames the new file over it, as a pack does.
void ReplaceFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  test::WriteFileBytes(path + ".new", bytes);
  std::filesystem::rename(path + ".new", path);
}

TEST(ReplacedUserFile, AChangeIsNotMadeOnAnotherUserAndTheFileOfTheNameNowIsShown) {
  ProgramFixture f;
  Program& p = f.P();
  Editor e{p};
  f.WriteAndOpenFiles({MakeUser("Ann Gone"), MakeUser("Bob Baker"), MakeUser("Cy Cole")});
  ShowRecord(e, 1, false, kNoKind);
  // Packed elsewhere: Ann is gone, so record 2 is Cy now.
  const std::vector<UserRecord> packed = {MakeUser("Bob Baker"), MakeUser("Cy Cole")};
  ReplaceFile(p.names.userFile, EncodeUsers(packed));

  p.recordBuffer.securityLevel = 77;
  CommitCurrentRecord(e);

  EXPECT_NE(f.Row(24).find("TBUSERS.DAT was replaced by another program: nothing changed!"), std::string::npos)
      << f.Row(24);
  EXPECT_EQ(ReadFileBytes(p.names.userFile), EncodeUsers(packed));
  EXPECT_EQ(f.Row(1, 30, 46), "Record No. 2 of 2");
  EXPECT_EQ(p.recordBuffer.userName.Text(), "Cy Cole");

  // Now that the new file is the one open, a change goes into it.
  p.recordBuffer.securityLevel = 55;
  CommitCurrentRecord(e);
  std::vector<UserRecord> expected = packed;
  expected[1].securityLevel = 55;
  EXPECT_EQ(ReadFileBytes(p.names.userFile), EncodeUsers(expected));
}

// Replaced at the very moment the record's lock is granted: the change goes into neither file.
TEST(ReplacedUserFile, ReplacedAsTheLockIsTakenNothingChanges) {
  ProgramFixture f;
  Program& p = f.P();
  Editor e{p};
  const std::vector<UserRecord> users = {MakeUser("Ann Gone"), MakeUser("Bob Baker"), MakeUser("Cy Cole")};
  f.WriteAndOpenFiles(users);
  ShowRecord(e, 1, false, kNoKind);
  const std::vector<UserRecord> packed = {MakeUser("Bob Baker"), MakeUser("Cy Cole")};
  const std::string oldFile = p.names.userFile + ".old";
  std::filesystem::create_hard_link(p.names.userFile, oldFile);
  bool replaced = false;
  f.fs.onLock = [&] {
    if (!replaced) ReplaceFile(p.names.userFile, EncodeUsers(packed));
    replaced = true;
  };

  p.recordBuffer.securityLevel = 77;
  EXPECT_FALSE(WriteRecordAt(e, 1));

  EXPECT_NE(f.Row(24).find("TBUSERS.DAT was replaced by another program: nothing changed!"), std::string::npos)
      << f.Row(24);
  EXPECT_EQ(ReadFileBytes(p.names.userFile), EncodeUsers(packed));
  EXPECT_EQ(ReadFileBytes(oldFile), EncodeUsers(users));
}

TEST(ReplacedUserFile, ShowingARecordReadsTheFileTheNameHasNow) {
  ProgramFixture f;
  Program& p = f.P();
  Editor e{p};
  f.WriteAndOpenFiles({MakeUser("Ann Able"), MakeUser("Bob Baker")});
  ShowRecord(e, 0, false, kNoKind);
  ReplaceFile(p.names.userFile, EncodeUsers({MakeUser("Zed New")}));
  ShowRecord(e, 0, false, kNoKind);
  EXPECT_EQ(p.recordBuffer.userName.Text(), "Zed New");
  EXPECT_EQ(f.Row(1, 30, 46), "Record No. 1 of 1");
}

}  // namespace
}  // namespace tb
