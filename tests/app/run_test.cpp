// Whole runs of tbusers: the editor or the dispatch between start-up and the exit handler,
// the exit codes, the closing screen, and the fatal file error.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "app/app_test_support.h"
#include "core/program.h"

namespace tb::test {
namespace {

constexpr const char* kTitle = "MAINTAIN TAMBRELL BBS USERS FILE - Version 1.2";

void ExpectClosingScreen(const StartUpRun& run) {
  EXPECT_EQ(run.Row(7, 16, 61), kTitle);
  EXPECT_EQ(run.AttributeAt(16, 7), 0x17);  // light grey on blue
  EXPECT_EQ(run.Row(11, 11, 68), "This utility is designed to maintain the user file used by");
  EXPECT_EQ(run.Row(12, 11, 69), "TAMBRELL Bulletin Board System.  This utility will not work");
  EXPECT_EQ(run.Row(13, 11, 59), "with copies of TAMBRELL earlier than version 2.8.");
  EXPECT_EQ(run.Row(1), std::string(80, ' '));
  EXPECT_EQ(run.AttributeAt(1, 1), 0x07);   // black around it
  EXPECT_EQ(run.AttributeAt(3, 5), 0x67);   // the brown frame
  EXPECT_EQ(run.AttributeAt(78, 23), 0x67);
  EXPECT_EQ(run.AttributeAt(79, 23), 0x07);
  EXPECT_EQ(run.AttributeAt(5, 6), 0x17);   // the blue panel
  EXPECT_EQ(run.AttributeAt(75, 21), 0x17);
  EXPECT_EQ(run.AttributeAt(76, 7), 0x07);  // its shadow on the right
  EXPECT_EQ(run.AttributeAt(77, 22), 0x07);
  EXPECT_EQ(run.AttributeAt(7, 22), 0x07);  // and below
  EXPECT_EQ(run.AttributeAt(6, 22), 0x67);
  EXPECT_EQ(run.AttributeAt(76, 6), 0x67);
  EXPECT_EQ(run.Row(24), std::string(80, ' '));
  const host::ScreenGrid& grid = run.program.console.Grid();
  EXPECT_EQ(grid.cursorColumn, 1);
  EXPECT_EQ(grid.cursorRow, 24);
  EXPECT_NE(grid.cursorShape, host::CursorShape::Hidden);
  // The terminal was brought in line with it before the process ends.
  EXPECT_EQ(run.backend.memory.LastPresented().cells, grid.cells);
  EXPECT_NE(run.backend.memory.LastPresented().cursorShape, host::CursorShape::Hidden);
}

TEST(RunTbusers, EmptyDirectoryAnsweredYesRunsTheEditorAndEndsOnTheClosingScreen) {
  StartUpRun run;
  run.Type("YYY");
  run.Later("Q");
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.fatalLine, "");
  EXPECT_EQ(run.backend.memory.KeysLeft(), 0u);
  // The editor showed the new first record before it was left.
  EXPECT_EQ(run.P().recordBuffer.userName.Text(), "Not Configured");
  EXPECT_FALSE(run.P().userFile.IsOpen());
  EXPECT_FALSE(run.P().pointerFile.IsOpen());
  EXPECT_FALSE(run.P().lastMessageFile.IsOpen());
  ExpectClosingScreen(run);
}

TEST(RunTbusers, ARefusedQuestionEndsOnTheClosingScreen) {
  StartUpRun run;
  run.Type("N");
  EXPECT_EQ(run.Run(), 1);
  ExpectClosingScreen(run);
}

TEST(RunTbusers, AJobRunsWithoutAQuestionAndEndsWithCodeZero) {
  StartUpRun run({"/C", "5"});
  std::vector<UserRecord> users = ThreeUsers();
  users[1].subscriptionDate = static_cast<std::int32_t>(((1988 - 1980) << 9 | 1 << 5 | 1) << 16);
  // A pointer file out of step and no last-message file: neither matters to a job.
  WriteDataFiles(run.dir.Path(), users, 1, -1);
  EXPECT_EQ(run.Run(), 0);
  EXPECT_TRUE(InOrder(run.Plain(), {kTitle, "\r\n\r\n", "Reading TBUSERS.DAT...", "Mary Jones"})) << run.Plain();
  EXPECT_EQ(run.Plain().find("correspond"), std::string::npos);
  EXPECT_EQ(run.Plain().find("TBUSERS.MSG"), std::string::npos);
  EXPECT_FALSE(FileExists(run.File("TBUSERS.MSG")));
  const std::vector<std::uint8_t> bytes = ReadFileBytes(run.File("TBUSERS.DAT"));
  EXPECT_EQ(DecodeUserRecord(&bytes[kUserRecordSize]).securityLevel, 5);
  // No closing screen after a job: the console never left its plain lines.
  EXPECT_FALSE(run.P().console.FullScreen());
}

TEST(RunTbusers, ArgumentsWithoutASwitchWriteTheBannerAndEndWithCodeTwo) {
  StartUpRun run({"/X"});
  WriteDataFiles(run.dir.Path(), ThreeUsers(), 3, 3);
  EXPECT_EQ(run.Run(), 2);
  // The bell goes out with the line, as a plain console sounds it.
  EXPECT_EQ(run.Plain(), std::string(kTitle) + "\r\n\r\nInvalid command line parameter!\a\r\n");
  EXPECT_FALSE(run.P().console.FullScreen());
  EXPECT_EQ(run.backend.memory.Presents(), 0);
}

TEST(RunTbusers, AUsageTextEndsWithCodeOne) {
  StartUpRun run({"/c"});
  WriteDataFiles(run.dir.Path(), ThreeUsers(), 3, 3);
  EXPECT_EQ(run.Run(), 1);
  EXPECT_TRUE(InOrder(run.Plain(), {kTitle, "Subscription date expiration parameter"})) << run.Plain();
}

TEST(RunTbusers, NotEnoughSpaceForAStartUpRebuildEndsWithCodeOne) {
  StartUpRun run;
  WriteDataFiles(run.dir.Path(), ThreeUsers(), -1, 3);
  run.fs.freeBytes = 0;
  run.Type("Y");
  EXPECT_EQ(run.Run(), 1);
  EXPECT_NE(run.Plain().find("There is not enough disk space to build pointer file!"), std::string::npos);
  EXPECT_FALSE(FileExists(run.File("TBUSERS.PTR")));
  ExpectClosingScreen(run);
}

TEST(RunTbusers, AUserFileThatCannotBeCreatedIsAFatalErrorWithItsErrno) {
  StartUpRun run;
  run.fs.failCreate = "TBUSERS.DAT";
  run.fs.createError = EROFS;
  run.Type("Y");
  EXPECT_EQ(run.Run(), EROFS);
  EXPECT_NE(run.fatalLine.find(run.File("TBUSERS.DAT")), std::string::npos) << run.fatalLine;
  EXPECT_NE(run.fatalLine.find(std::strerror(EROFS)), std::string::npos) << run.fatalLine;
  EXPECT_EQ(run.fatalLine.find('\n'), std::string::npos);
  // Nothing went on after the error: no other question, and the exit handler ran.
  EXPECT_EQ(run.Plain().find("TBUSERS.PTR"), std::string::npos);
  ExpectClosingScreen(run);
}

TEST(RunTbusers, AReadErrorInTheEditorEndsWithTheErrnoAfterTheExitHandler) {
  StartUpRun run;
  WriteDataFiles(run.dir.Path(), ThreeUsers(), 3, 3);
  run.fs.failRead = "TBUSERS.DAT";
  run.fs.readError = EIO;
  EXPECT_EQ(run.Run(), EIO);
  EXPECT_NE(run.fatalLine.find(run.File("TBUSERS.DAT")), std::string::npos) << run.fatalLine;
  EXPECT_NE(run.fatalLine.find(std::strerror(EIO)), std::string::npos) << run.fatalLine;
  EXPECT_FALSE(run.P().userFile.IsOpen());
  ExpectClosingScreen(run);
  // The fatal line goes to standard error, not onto the screen.
  EXPECT_EQ(run.Plain().find(std::strerror(EIO)), std::string::npos);
}

TEST(RunTbusers, AFatalErrorInAJobEndsWithTheErrnoAndNoClosingScreen) {
  StartUpRun run({"/C", "5"});
  std::vector<UserRecord> users = ThreeUsers();
  users[0].subscriptionDate = static_cast<std::int32_t>(((1988 - 1980) << 9 | 1 << 5 | 1) << 16);
  WriteDataFiles(run.dir.Path(), users, 3, 3);
  run.fs.failCreate = "TBUSERS.CHG";
  run.fs.createError = ENOSPC;
  EXPECT_EQ(run.Run(), ENOSPC);
  EXPECT_NE(run.fatalLine.find("TBUSERS.CHG"), std::string::npos) << run.fatalLine;
  EXPECT_FALSE(run.P().console.FullScreen());
  EXPECT_FALSE(run.P().userFile.IsOpen());
}

// A user file this account may read but not write is opened read-only: the sysop browses and
// searches, and every change (a field, F2, F3, F9) rings the bell with the reason and writes
// nothing; the reason also stands on row 24 at the start.
TEST(RunTbusers, AReadOnlyUserFileIsBrowsedAndEveryChangeRefused) {
  StartUpRun run;
  WriteDataFiles(run.dir.Path(), ThreeUsers(), 3, 3);
  run.fs.failOpen = "TBUSERS.DAT";  // opening it for writing is refused (EACCES)
  const std::vector<std::uint8_t> before = ReadFileBytes(run.File("TBUSERS.DAT"));
  // Row 24 while each message stands (one after the other: told apart by the bells rung).
  std::vector<std::string> shown;
  std::vector<std::string> headers;
  int bellsAtLastMessage = -1;
  run.clock.onPause = [&](int) {
    if (run.backend.memory.Bells() == bellsAtLastMessage) return;
    bellsAtLastMessage = run.backend.memory.Bells();
    shown.push_back(run.Row(24));
    headers.push_back(run.Row(1, 30, 46));
  };
  for (const std::string& keys : std::vector<std::string>{"+", "s", "x", std::string("\0C", 2),
                                                         std::string("\0=", 2), std::string("\0<", 2), "q"}) {
    run.Later(keys);
  }
  const int bells = run.backend.memory.Bells();
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(ReadFileBytes(run.File("TBUSERS.DAT")), before);
  EXPECT_EQ(run.backend.memory.Bells() - bells, 5);
  const std::string refused = "TBUSERS.DAT is read-only: changes are refused";
  ASSERT_EQ(shown.size(), 6u);
  for (const std::string& row : shown) EXPECT_NE(row.find(refused), std::string::npos) << row;
  EXPECT_EQ(headers[0], "Record No. 1 of 3");
  EXPECT_EQ(headers[1], "Record No. 2 of 3") << "+ still moves";
}

// Jobs that only read open the data files read-only (a dry run too); a job that writes still
// needs them writable.
TEST(RunTbusers, JobsThatOnlyReadRunOnReadOnlyFiles) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
  };
  for (const Case& c : {Case{{"/S", "BULLET1"}, 0}, Case{{"/C", "5", "--dry-run"}, 0}, Case{{"/C", "5"}, EACCES}}) {
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
    StartUpRun run(c.arguments);
    WriteDataFiles(run.dir.Path(), ThreeUsers(), 3, 3);
    run.fs.failOpen = "TBUSERS.DAT";
    EXPECT_EQ(run.Run(), c.exitCode) << run.Plain() << run.fatalLine;
  }
  StartUpRun run({"/S", "BULLET1"});
  WriteDataFiles(run.dir.Path(), ThreeUsers(), 3, 3);
  run.fs.failOpen = "TBUSERS.PTR";
  EXPECT_EQ(run.Run(), 0);
  EXPECT_TRUE(FileExists(run.File("BULLET1.BBS")));
}

TEST(ExitHandler, ClosesFilesThatWereNeverOpened) {
  StartUpRun run({"/S"});
  ExitHandler(run.P());
  EXPECT_EQ(run.Plain(), "");
  EXPECT_FALSE(run.P().console.FullScreen());
}

}  // namespace
}  // namespace tb::test

namespace tb::test {
namespace {

TEST(RunTbusers, ACurrentDirectoryThatIsGoneIsAFatalErrorNotTheRoot) {
  StartUpRun run;
  const std::string gone = run.File("gone");
  ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
  CurrentDirectory inside(gone);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  run.Type("YYY");
  EXPECT_EQ(run.Run(), ENOENT);
  EXPECT_NE(run.fatalLine.find("current directory"), std::string::npos) << run.fatalLine;
  EXPECT_EQ(run.Plain(), "");
}

}  // namespace
}  // namespace tb::test
