#include "core/pointer_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "core/last_message_file.h"
#include "core/program.h"
#include "core/program_end.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

using test::EncodePointers;
using test::ExitCodeOf;
using test::FileExists;
using test::MakeUser;
using test::ReadFileBytes;
using test::WriteFileBytes;

const std::string kAnnouncement = "Building pointer file!  Please stand by...";
const std::string kNoSpace = "There is not enough disk space to build pointer file!";

std::vector<UserRecord> Users(int n) {
  std::vector<UserRecord> users;
  for (int i = 0; i < n; ++i) users.push_back(MakeUser("User Number " + std::to_string(i + 1)));
  return users;
}

// Row 24 as the terminal was last shown it.
std::string PresentedRow24(const test::ProgramFixture& f) {
  std::string text;
  for (int column = 1; column <= 80; ++column) {
    text.push_back(static_cast<char>(f.backend.LastPresented().At(column, 24).character));
  }
  return text;
}

struct PointerFileTest : ::testing::Test {
  test::ProgramFixture fixture;
  Program& p = fixture.P();
};

TEST_F(PointerFileTest, ConsoleFormCopiesEveryNameAndPrintsADotEach) {
  auto users = Users(3);
  users[1].deleted = 1;  // deleted records keep their entry
  users[2].userName.bytes[29] = 0xAB;  // a byte behind the name's length
  fixture.WriteAndOpenFiles(users);
  WriteFileBytes(p.names.pointerFile, std::vector<std::uint8_t>(5 * kPointerRecordSize, 0x11));

  BuildPointerFile(p, false);

  EXPECT_EQ(ReadFileBytes(p.names.pointerFile), EncodePointers(users));
  EXPECT_EQ(fixture.backend.PlainOutput(), kAnnouncement + "...");  // no line break
  ASSERT_TRUE(p.pointerFile.IsOpen());
  EXPECT_EQ(p.pointerFile.Count(), 3);
  // The editor's current record becomes the last one.
  EXPECT_EQ(p.recordBuffer, users[2]);
  EXPECT_EQ(p.userFile.Position(), 3);
}

TEST_F(PointerFileTest, EmptyUserFileGivesAnEmptyPointerFile) {
  fixture.WriteAndOpenFiles({});
  BuildPointerFile(p, false);
  EXPECT_TRUE(FileExists(p.names.pointerFile));
  EXPECT_TRUE(ReadFileBytes(p.names.pointerFile).empty());
  EXPECT_EQ(fixture.backend.PlainOutput(), kAnnouncement);
}

TEST_F(PointerFileTest, MissingPointerFileIsCreated) {
  auto users = Users(2);
  fixture.WriteAndOpenFiles(users);
  p.pointerFile.Close();
  std::remove(p.names.pointerFile.c_str());
  BuildPointerFile(p, false);
  EXPECT_EQ(ReadFileBytes(p.names.pointerFile), EncodePointers(users));
}

// Only the growth of the file has to fit: free space must exceed count * 31 - old size.
TEST_F(PointerFileTest, SpaceNeededIsTheWholeNewFileWrittenBesideTheOld) {
  struct Case {
    int users;
    std::size_t oldRecords;
    std::int64_t free;
    bool builds;
  };
  // The old file is no credit: it stays until the new one is complete.
  for (const Case& c : std::vector<Case>{{10, 10, 10 * 31 + 1, true},
                                         {10, 10, 10 * 31, false},
                                         {10, 4, 6 * 31 + 1, false},
                                         {10, 12, 10 * 31, false},
                                         {10, 12, 10 * 31 + 1, true},
                                         {10, 0, -1, false}}) {
    SCOPED_TRACE(::testing::Message() << c.users << " users, " << c.oldRecords << " old, free " << c.free);
    test::ProgramFixture f;
    Program& q = f.P();
    auto users = Users(c.users);
    f.WriteAndOpenFiles(users);
    const std::vector<std::uint8_t> old(c.oldRecords * kPointerRecordSize, 0x22);
    WriteFileBytes(q.names.pointerFile, old);
    f.fs.freeBytes = c.free;
    q.console.ClearWindow();
    BuildPointerFile(q, true);
    EXPECT_EQ(ReadFileBytes(q.names.pointerFile), c.builds ? EncodePointers(users) : old);
    EXPECT_NE(f.Row(24).find(c.builds ? kAnnouncement : kNoSpace), std::string::npos) << f.Row(24);
    EXPECT_EQ(f.backend.Bells(), c.builds ? 0 : 1);
    EXPECT_EQ(f.clock.pausedMs, c.builds ? 0 : 3000);
    // The sysop sees the message while the pass runs (or the refusal while it pauses).
    EXPECT_NE(PresentedRow24(f).find(c.builds ? kAnnouncement : kNoSpace), std::string::npos) << PresentedRow24(f);
  }
}

TEST_F(PointerFileTest, InteractiveRefusalLeavesTheOldFileOpen) {
  auto users = Users(4);
  fixture.WriteAndOpenFiles(users);
  const auto before = ReadFileBytes(p.names.pointerFile);
  fixture.fs.freeBytes = 0;
  p.console.ClearWindow();
  BuildPointerFile(p, true);
  EXPECT_EQ(ReadFileBytes(p.names.pointerFile), before);
  ASSERT_TRUE(p.pointerFile.IsOpen());
  EXPECT_EQ(p.pointerFile.Count(), 4);
  // The message stays long enough to be read before the editor's prompt covers it.
  EXPECT_EQ(fixture.clock.pausedMs, 3000);
}

TEST_F(PointerFileTest, ConsoleRefusalWaitsAndEndsWithOne) {
  fixture.WriteAndOpenFiles(Users(2));
  WriteFileBytes(p.names.pointerFile, {});
  fixture.fs.freeBytes = 2 * 31;
  EXPECT_EQ(ExitCodeOf([&] { BuildPointerFile(p, false); }), 1);
  EXPECT_EQ(fixture.backend.PlainOutput(), kNoSpace + "\a");
  EXPECT_EQ(fixture.clock.pausedMs, 3000);
  EXPECT_TRUE(ReadFileBytes(p.names.pointerFile).empty());
}

TEST_F(PointerFileTest, NameInUseFindsTheExactNameOnly) {
  auto users = Users(9);
  users[7] = MakeUser("John Smith");
  users[7].deleted = 1;  // a record marked for deletion still holds its name
  fixture.WriteAndOpenFiles(users);
  p.console.ClearWindow();
  p.console.GoTo(10, 5);
  const host::ScreenGrid before = p.console.Grid();

  EXPECT_TRUE(NameInUse(p, "John Smith"));
  // Centred as 29 characters, the bell included, from column (80 - 29) div 2.
  EXPECT_EQ(fixture.Row(24), std::string(24, ' ') + "John Smith, is already used!" + std::string(28, ' '));
  EXPECT_EQ(fixture.backend.Bells(), 1);
  EXPECT_EQ(fixture.clock.pausedMs, 1000 + 3000);
  EXPECT_FALSE(p.popupSave.open);
  for (int row = 18; row <= 22; ++row) EXPECT_EQ(fixture.Row(row), [&] {
      std::string text;
      for (int column = 1; column <= 80; ++column) text.push_back(static_cast<char>(before.At(column, row).character));
      return text;
    }()) << "row " << row;
}

TEST_F(PointerFileTest, NameInUseIsCaseSensitiveAndShowsTheCheckWindow) {
  auto users = Users(9);
  users[7] = MakeUser("John Smith");
  users[3] = MakeUser("JOHN SMITH");
  fixture.WriteAndOpenFiles(users);
  p.console.ClearWindow();
  p.console.GoTo(10, 5);

  EXPECT_FALSE(NameInUse(p, "john smith"));
  EXPECT_EQ(fixture.clock.pausedMs, 1000);
  EXPECT_EQ(fixture.backend.Bells(), 0);
  EXPECT_EQ(fixture.Row(24), std::string(80, ' '));
  EXPECT_FALSE(p.popupSave.open);
  EXPECT_EQ(p.console.WhereX(), 10);
  EXPECT_EQ(p.console.WhereY(), 5);
  // While it compared, the screen showed the red "Name Check" window.
  const host::ScreenGrid& shown = fixture.backend.LastPresented();
  std::string window;
  for (int row = 18; row <= 22; ++row) {
    for (int column = 32; column <= 55; ++column) window.push_back(static_cast<char>(shown.At(column, row).character));
  }
  EXPECT_NE(window.find("Name Check"), std::string::npos);
  EXPECT_NE(window.find("Comparing names!"), std::string::npos);
  EXPECT_EQ((shown.At(40, 20).attribute >> 4) & 0x07, 4);

  EXPECT_FALSE(NameInUse(p, "John Smit"));
  EXPECT_TRUE(NameInUse(p, "JOHN SMITH"));
}

TEST_F(PointerFileTest, NameInUseOnAnEmptyFile) {
  fixture.WriteAndOpenFiles({});
  p.console.ClearWindow();
  EXPECT_FALSE(NameInUse(p, "Anyone"));
}

}  // namespace
}  // namespace tb

namespace tb {
namespace {

// Both rebuilds write into the file a sysop's link names (the link stays), keep its rights,
// and write in large blocks: a few writes for thousands of records, not one per record.
TEST(CompanionRebuilds, WriteInLargeBlocksIntoTheLinkedFileAndKeepItsRights) {
  struct Case {
    const char* name;
    std::function<std::string(Program&)> path;
    std::function<void(Program&)> build;
    std::size_t recordSize;
  };
  for (const Case& c : {Case{"pointer file", [](Program& p) { return p.names.pointerFile; },
                             [](Program& p) { BuildPointerFile(p, false); }, kPointerRecordSize},
                        Case{"last-message file", [](Program& p) { return p.names.lastMessageFile; },
                             [](Program& p) { BuildLastMessageFile(p, false); }, kLastMessageRecordSize}}) {
    SCOPED_TRACE(c.name);
    test::ProgramFixture f;
    Program& p = f.P();
    const auto users = Users(5000);
    f.WriteAndOpenFiles(users);
    const std::string link = c.path(p);
    const std::string real = f.dir.File("elsewhere.dat");
    std::rename(link.c_str(), real.c_str());
    ASSERT_EQ(symlink("elsewhere.dat", link.c_str()), 0);
    ASSERT_EQ(chmod(real.c_str(), 0604), 0);
    f.fs.Fail({});  // counts from here
    f.backend.ClearPlainOutput();

    c.build(p);

    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(ReadFileBytes(real).size(), users.size() * c.recordSize);
    const int blocks = static_cast<int>(users.size() * c.recordSize / (256 * 1024)) + 1;
    EXPECT_LE(f.fs.Count(test::FileOperation::Write), blocks);
    if (c.recordSize == kPointerRecordSize) {
      EXPECT_EQ(ReadFileBytes(real), EncodePointers(users));
      // The same dots, one for each record, in far fewer writes than records.
      EXPECT_EQ(f.backend.PlainOutput(), kAnnouncement + std::string(users.size(), '.'));
    }
  }
}

}  // namespace
}  // namespace tb
