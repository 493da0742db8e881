/*
 * Drives BuildLastMessageFile on real files and checks what it leaves: the new file, the saved old
 * one, the messages shown and the way it ends when space is short. The new file has one record for
 * each user, in user file order, with the name filled in and the pointers and flag cleared. The
 * fixture has to write and open the program's files first; a test then puts its own bytes into
 * TBUSERS.MSG by path. Builder and test share the program state, so buffers, open files and names
 * can be set before the run and looked at after it.
 */
#include "core/last_message_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/pointer_file.h"
#include "core/program.h"
#include "core/program_end.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

using test::ExitCodeOf;
using test::FileExists;
using test::MakeUser;
using test::ReadFileBytes;
using test::WriteFileBytes;

const std::string kNoSpace = "Inadequate disk space to create TBUSERS.MSG!";
const std::string kAnnouncement = "Building TBUSERS.MSG, please stand by...";

std::vector<UserRecord> Users() {
  return {MakeUser("Ann Able"), MakeUser("Bob Baker"), MakeUser("Cy Cole")};
}

// A last-message file in use: other names, pointers and flags set, reserved bytes filled.
std::vector<std::uint8_t> UsedMessageFile(std::size_t records) {
  std::vector<std::uint8_t> bytes(records * kLastMessageRecordSize);
  for (std::size_t i = 0; i < records; ++i) {
    LastMessageRecord message;
    message.userName.Assign("Old Name " + std::to_string(i));
    for (int c = 0; c < 40; ++c) message.lastMessage[c] = 1000 + c;
    message.lastMessageFlag = 1;
    // Neither 0 nor the 0x5C used below, so reserved bytes carried over from the old file would
    // show in ExpectRebuilt.
    message.reserved.fill(0x33);
    EncodeLastMessageRecord(message, &bytes[i * kLastMessageRecordSize]);
  }
  return bytes;
}

// Compares the file with the users record by record. The size is asserted first because the loop
// indexes the bytes by user number and would run past the end of a shorter file. A failed
// ASSERT_EQ leaves this helper only, and the calling test goes on.
void ExpectRebuilt(const std::string& path, const std::vector<UserRecord>& users,
                   std::uint8_t reservedByte = 0) {
  const auto bytes = ReadFileBytes(path);
  ASSERT_EQ(bytes.size(), users.size() * kLastMessageRecordSize);
  for (std::size_t i = 0; i < users.size(); ++i) {
    SCOPED_TRACE(i);
    LastMessageRecord message = DecodeLastMessageRecord(&bytes[i * kLastMessageRecordSize]);
    EXPECT_EQ(message.userName, users[i].userName);
    for (auto entry : message.lastMessage) EXPECT_EQ(entry, 0);
    EXPECT_EQ(message.lastMessageFlag, 0);
    for (auto b : message.reserved) EXPECT_EQ(b, reservedByte);
  }
}

struct LastMessageFileTest : ::testing::Test {
  test::ProgramFixture fixture;
  Program& p = fixture.P();
};

TEST_F(LastMessageFileTest, FirstRebuildKeepsTheOldFileSecondCannotReplaceIt) {
  auto users = Users();
  fixture.WriteAndOpenFiles(users);
  // Two old records against three users, so a rebuild that took its count from the old file would
  // come out too short.
  const auto original = UsedMessageFile(2);
  WriteFileBytes(p.names.lastMessageFile, original);

  BuildLastMessageFile(p, false);
  EXPECT_EQ(ReadFileBytes(p.names.savedMessages), original);
  ExpectRebuilt(p.names.lastMessageFile, users);
  EXPECT_NE(fixture.backend.PlainOutput().find(kAnnouncement + "\r\n"), std::string::npos)
      << fixture.backend.PlainOutput();
  ASSERT_TRUE(p.lastMessageFile.IsOpen());
  EXPECT_EQ(p.lastMessageFile.Count(), 3);
  // The pass goes through the program's own record buffer and user file: afterwards the buffer
  // holds the last user and the file stands behind it. A caller that needs either must set it
  // again.
  EXPECT_EQ(p.recordBuffer, users[2]);
  EXPECT_EQ(p.userFile.Position(), 3);

  // A name changed since then is brought up to date; TBUSERS.$SG keeps the first old file.
  users[1].userName.Assign("Bob Renamed");
  // The rebuild takes names from the user file, not from this vector, so the new name has to be
  // written there first.
  p.recordBuffer = users[1];
  p.WriteUser(1);
  BuildLastMessageFile(p, false);
  EXPECT_EQ(ReadFileBytes(p.names.savedMessages), original);
  ExpectRebuilt(p.names.lastMessageFile, users);
}

TEST_F(LastMessageFileTest, ReservedBytesComeFromTheBuffer) {
  auto users = Users();
  fixture.WriteAndOpenFiles(users);
  // The three parts of the buffer are all set, but only the reserved bytes may reach the file; the
  // pointers and the flag must be cleared for each record.
  p.lastMessageBuffer.reserved.fill(0x5C);
  p.lastMessageBuffer.lastMessage.fill(7);
  p.lastMessageBuffer.lastMessageFlag = 1;
  p.console.ClearWindow();
  BuildLastMessageFile(p, true);
  ExpectRebuilt(p.names.lastMessageFile, users, 0x5C);
  EXPECT_NE(fixture.Row(24).find(kAnnouncement), std::string::npos) << fixture.Row(24);
  // Shown on the terminal before the pass, which waits for nothing.
  std::string presented;
  for (int column = 1; column <= 80; ++column) {
    presented.push_back(static_cast<char>(fixture.backend.LastPresented().At(column, 24).character));
  }
  EXPECT_NE(presented.find(kAnnouncement), std::string::npos) << presented;
}

TEST_F(LastMessageFileTest, EmptyUserFileGivesAnEmptyFile) {
  fixture.WriteAndOpenFiles({});
  BuildLastMessageFile(p, false);
  EXPECT_TRUE(FileExists(p.names.lastMessageFile));
  EXPECT_TRUE(ReadFileBytes(p.names.lastMessageFile).empty());
  EXPECT_TRUE(p.lastMessageFile.IsOpen());
}

TEST_F(LastMessageFileTest, MissingFileIsCreatedWithoutASavedCopy) {
  auto users = Users();
  fixture.WriteAndOpenFiles(users);
  p.lastMessageFile.Close();
  std::remove(p.names.lastMessageFile.c_str());
  BuildLastMessageFile(p, false);
  ExpectRebuilt(p.names.lastMessageFile, users);
  EXPECT_FALSE(FileExists(p.names.savedMessages));
}

TEST_F(LastMessageFileTest, InteractiveRefusalLeavesTheFileOpenAndUntouched) {
  fixture.WriteAndOpenFiles(Users());
  const auto original = UsedMessageFile(3);
  WriteFileBytes(p.names.lastMessageFile, original);
  // Three users need 3 * 256 = 768 bytes, and exactly that many are free, so this is the largest
  // amount that is still refused.
  fixture.fs.freeBytes = 3 * 256;  // must be strictly greater
  p.console.ClearWindow();

  BuildLastMessageFile(p, true);
  EXPECT_NE(fixture.Row(24).find(kNoSpace), std::string::npos) << fixture.Row(24);
  EXPECT_EQ(fixture.backend.Bells(), 1);
  EXPECT_EQ(fixture.clock.pausedMs, 3000);  // read before the editor's prompt covers it
  EXPECT_EQ(ReadFileBytes(p.names.lastMessageFile), original);
  EXPECT_FALSE(FileExists(p.names.savedMessages));
  ASSERT_TRUE(p.lastMessageFile.IsOpen());
  EXPECT_EQ(p.lastMessageFile.Count(), 3);
  // The open file still works: its records can be read and appended to.
  std::vector<std::uint8_t> record(kLastMessageRecordSize);
  // Reading record 2 leaves the file behind its last record, so the write that follows appends a
  // fourth one and the size grows from 768 to 1024 bytes.
  p.lastMessageFile.Seek(2);
  p.lastMessageFile.Read(record.data());
  EXPECT_TRUE(std::equal(record.begin(), record.end(), original.begin() + 2 * 256));
  p.lastMessageFile.Write(record.data());
  EXPECT_EQ(ReadFileBytes(p.names.lastMessageFile).size(), 4u * 256);
}

TEST_F(LastMessageFileTest, ConsoleRefusalWaitsAndEndsWithOne) {
  fixture.WriteAndOpenFiles(Users());
  const auto original = UsedMessageFile(1);
  WriteFileBytes(p.names.lastMessageFile, original);
  fixture.fs.freeBytes = 100;
  EXPECT_EQ(ExitCodeOf([&] { BuildLastMessageFile(p, false); }), 1);
  // The whole output is compared, so the announcement must not have been printed: the space is
  // checked before the work is announced.
  EXPECT_EQ(fixture.backend.PlainOutput(), kNoSpace + "\a");
  EXPECT_EQ(fixture.clock.pausedMs, 3000);
  EXPECT_EQ(ReadFileBytes(p.names.lastMessageFile), original);
}

TEST_F(LastMessageFileTest, FileNamedInAnyCaseIsFoundAndSaved) {
  auto users = Users();
  fixture.WriteAndOpenFiles(users);
  p.lastMessageFile.Close();
  std::rename(p.names.lastMessageFile.c_str(), fixture.dir.File("tbusers.msg").c_str());
  const auto original = UsedMessageFile(3);
  WriteFileBytes(fixture.dir.File("tbusers.msg"), original);
  // The rename comes before the home directory is set again, so the program meets a directory
  // whose message file has only the lower-case name. The saved file still gets its name in
  // capitals.
  p.SetHomeDirectory(fixture.dir.Path());
  BuildLastMessageFile(p, false);
  EXPECT_EQ(ReadFileBytes(fixture.dir.File("TBUSERS.$SG")), original);
  ExpectRebuilt(fixture.dir.File("tbusers.msg"), users);
}

// A kill can fall before any file operation of the rebuild: at each of them TBUSERS.MSG is the
// old file or the complete new one, never missing, and TBUSERS.$SG is missing or the old file,
// whether the old file keeps its second name as a link or (a file system without links) as a
// copy.
TEST_F(LastMessageFileTest, AtEveryMomentTheFileIsThereOldOrNew) {
  for (const int linkError : {0, EPERM}) {
    SCOPED_TRACE(linkError == 0 ? "linked" : "copied");
    // A fresh directory for each way of saving, since the TBUSERS.$SG of the first run would
    // otherwise be kept in the second.
    test::ProgramFixture run;
    Program& q = run.P();
    const auto users = Users();
    run.WriteAndOpenFiles(users);
    const auto original = UsedMessageFile(users.size());
    WriteFileBytes(q.names.lastMessageFile, original);
    ASSERT_EQ(q.lastMessageFile.Open(q.names.lastMessageFile, kLastMessageRecordSize), 0);
    std::vector<std::uint8_t> rebuilt;
    {
      // The expected new bytes come from an undisturbed rebuild of the same users in a directory
      // of its own, so the run under test can be compared at each step.
      test::ProgramFixture clean;
      clean.WriteAndOpenFiles(users);
      BuildLastMessageFile(clean.P(), false);
      rebuilt = ReadFileBytes(clean.P().names.lastMessageFile);
    }
    int moments = 0;
    run.fs.linkError = linkError;
    // Set only now, so that it sees the rebuild's operations and not the setup. It runs before
    // each operation, when the directory is just as a kill at that point would leave it.
    run.fs.beforeOperation = [&](test::FileOperation) {
      ++moments;
      ASSERT_TRUE(FileExists(q.names.lastMessageFile)) << "moment " << moments;
      const auto now = ReadFileBytes(q.names.lastMessageFile);
      EXPECT_TRUE(now == original || now == rebuilt) << "moment " << moments;
      if (FileExists(q.names.savedMessages)) {
        EXPECT_EQ(ReadFileBytes(q.names.savedMessages), original);
      }
    };
    BuildLastMessageFile(q, false);
    // The hook refers to locals declared after the fixture, which are destroyed before it.
    // Clearing it keeps file operations in the fixture's destructor from calling into them.
    run.fs.beforeOperation = nullptr;
    // Without this the test would pass even if the hook had never been called.
    EXPECT_GT(moments, 3);
    EXPECT_EQ(ReadFileBytes(q.names.lastMessageFile), rebuilt);
    EXPECT_EQ(ReadFileBytes(q.names.savedMessages), original);
  }
}

// What rebuilds killed before their end left beside the companions (new files named as the
// replacement names them) goes with the next rebuild of the same file; a link of such a name
// is removed as a link at most, never what it points to, and other names stay.
TEST_F(LastMessageFileTest, RebuildsRemoveWhatKilledRebuildsLeft) {
  fixture.WriteAndOpenFiles(Users());
  test::TempDir other;
  const std::string target = other.File("precious");
  WriteFileBytes(target, {1, 2, 3});
  // Names that match: a dot, the companion's name, ".new-" and six letters or digits.
  const std::vector<std::string> left = {".TBUSERS.PTR.new-a1B2c3", ".TBUSERS.MSG.new-Zz09xy",
                                         ".TBUSERS.$SG.new-qwerty"};
  for (const std::string& name : left) WriteFileBytes(fixture.dir.File(name), {9, 9});
  const std::string linked = fixture.dir.File(".TBUSERS.MSG.new-link00");
  ASSERT_EQ(symlink(target.c_str(), linked.c_str()), 0);
  // Each name misses the pattern in one way: another ending, seven characters, a dot among the
  // six, a file that is no companion, and no leading dot.
  const std::vector<std::string> kept = {".TBUSERS.PTR.backup", ".TBUSERS.PTR.new-toolong", ".TBUSERS.PTR.new-ab.def",
                                         ".TBUSERS.DAT.new-abcdef", "TBUSERS.PTR.new-abcdef"};
  for (const std::string& name : kept) WriteFileBytes(fixture.dir.File(name), {7});

  // A rebuild clears leftovers of its own file only, so the one of TBUSERS.MSG must outlast this
  // call and go with the next.
  BuildPointerFile(p, false);
  EXPECT_FALSE(FileExists(fixture.dir.File(left[0])));
  EXPECT_TRUE(FileExists(fixture.dir.File(left[1])));
  BuildLastMessageFile(p, false);
  for (const std::string& name : left) EXPECT_FALSE(FileExists(fixture.dir.File(name))) << name;
  for (const std::string& name : kept) EXPECT_TRUE(FileExists(fixture.dir.File(name))) << name;
  struct stat st;
  // lstat asks about the link itself and does not follow it, so 0 means that the link is still
  // there.
  EXPECT_EQ(lstat(linked.c_str(), &st), 0);
  EXPECT_EQ(ReadFileBytes(target), (std::vector<std::uint8_t>{1, 2, 3}));
  ExpectRebuilt(p.names.lastMessageFile, Users());
}

}  // namespace
}  // namespace tb
