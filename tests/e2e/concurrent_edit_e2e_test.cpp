// The editor beside other programs on the same files: a /C job run from cron while the sysop
// has a record on the screen, and a second program holding a record's lock.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/user_record.h"
#include "e2e/harness/process_run.h"
#include "e2e/harness/pty_session.h"
#include "host/file_system.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

using e2e::PtySession;
using e2e::SessionOptions;
using test::MakeUser;
using test::PackedDate;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteDataFiles;

// Expired whatever today is: more than a year ago.
const std::int32_t kLongExpired = PackedDate(1, 15, 2001);

UserRecord StoredUser(const TempDir& dir, std::size_t index) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(dir.File("TBUSERS.DAT"));
  return DecodeUserRecord(&bytes.at(index * kUserRecordSize));
}

std::string ValueAt(const PtySession& session, int column, int row, int width) {
  std::string text;
  for (int c = column; c < column + width; ++c) text += session.Cell(c, row).text;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool Shows(PtySession& session, int column, int row, const std::string& value, int timeoutMs = 5000) {
  return session.WaitUntil([&] { return ValueAt(session, column, row, 14) == value; }, timeoutMs);
}

e2e::ProcessResult RunSecurityChange(const TempDir& dir) {
  e2e::ProcessOptions options;
  options.argv = {std::filesystem::absolute(PtySession::BinaryPath("tbusers")).string(), "/C", "9"};
  options.workingDirectory = dir.Path();
  return e2e::RunWithoutTerminal(options);
}

class ConcurrentEdit : public ::testing::Test {
 protected:
  TempDir dir;
  std::vector<UserRecord> users{MakeUser("Alice Able"), MakeUser("Bob Baker")};

  void SetUp() override {
    for (UserRecord& user : users) {
      user.securityLevel = 20;
      user.subscriptionDate = kLongExpired;
    }
    WriteDataFiles(dir.Path(), users);
  }

  std::unique_ptr<PtySession> StartEditor() {
    SessionOptions options;
    options.argv = {PtySession::BinaryPath("tbusers")};
    options.workingDirectory = dir.Path();
    auto session = std::make_unique<PtySession>(options);
    EXPECT_TRUE(session->WaitForText("ENTER COMMAND")) << session->ScreenText();
    EXPECT_TRUE(Shows(*session, 20, 8, "20")) << session->ScreenText();
    return session;
  }
};

// The job changes the shown user's level; the sysop's X afterwards changes expert mode only.
TEST_F(ConcurrentEdit, ASecurityChangeMadeWhileTheRecordIsShownSurvivesTheSysopsCommit) {
  std::unique_ptr<PtySession> editor = StartEditor();

  const e2e::ProcessResult job = RunSecurityChange(dir);
  ASSERT_EQ(job.exitCode, 0) << job.out << job.err;
  ASSERT_EQ(StoredUser(dir, 0).securityLevel, 9);

  editor->Send("x");
  ASSERT_TRUE(Shows(*editor, 66, 7, "On")) << editor->ScreenText();
  EXPECT_EQ(StoredUser(dir, 0).securityLevel, 9);
  EXPECT_EQ(StoredUser(dir, 0).expertMode, 1);
  // The screen shows the record as written, the job's level with it.
  EXPECT_TRUE(Shows(*editor, 20, 8, "9")) << editor->ScreenText();

  // The neighbour is read from the disk too, never from what was read ahead at start.
  editor->Send("+");
  ASSERT_TRUE(editor->WaitForText("Bob Baker")) << editor->ScreenText();
  EXPECT_TRUE(Shows(*editor, 20, 8, "9")) << editor->ScreenText();
  editor->Send("x");
  ASSERT_TRUE(Shows(*editor, 66, 7, "On")) << editor->ScreenText();
  EXPECT_EQ(StoredUser(dir, 1).securityLevel, 9);
  editor->Send("q");
  EXPECT_EQ(editor->WaitExit(), 0);
}

// Another program holds record 0's lock: the job and the editor each say which function is
// busy and change nothing; once the lock is gone the editor's command goes through.
TEST_F(ConcurrentEdit, ARecordLockedByAnotherProgramIsLeftAsItIsAndTheBusyFunctionIsNamed) {
  host::PosixFileSystem fs;
  int error = 0;
  std::unique_ptr<host::File> holder = fs.Open(dir.File("TBUSERS.DAT"), host::OpenMode::ReadWrite, error);
  ASSERT_TRUE(holder) << error;
  ASSERT_EQ(holder->Lock(0, kUserRecordSize, 0), 0);

  const e2e::ProcessResult job = RunSecurityChange(dir);
  EXPECT_EQ(job.exitCode, 1) << job.out << job.err;
  EXPECT_NE(job.out.find("Security change busy: TBUSERS.DAT is locked by another program!"), std::string::npos)
      << job.out;
  EXPECT_EQ(StoredUser(dir, 0).securityLevel, 20);
  EXPECT_EQ(StoredUser(dir, 1).securityLevel, 9);  // a record nobody held is changed
  const std::vector<std::uint8_t> log = ReadFileBytes(dir.File("TBUSERS.CHG"));
  const std::string logText(log.begin(), log.end());
  EXPECT_EQ(logText.find("Alice Able"), std::string::npos) << logText;
  EXPECT_NE(logText.find("Bob Baker"), std::string::npos) << logText;

  std::unique_ptr<PtySession> editor = StartEditor();
  editor->Send("x");
  ASSERT_TRUE(editor->WaitForText("Record change busy: TBUSERS.DAT is locked by another program!", 8000))
      << editor->ScreenText();
  EXPECT_TRUE(Shows(*editor, 66, 7, "Off")) << editor->ScreenText();
  EXPECT_EQ(StoredUser(dir, 0).expertMode, users[0].expertMode);

  holder->Unlock(0, kUserRecordSize);
  ASSERT_TRUE(editor->WaitForText("ENTER COMMAND", 8000)) << editor->ScreenText();
  editor->Send("x");
  ASSERT_TRUE(Shows(*editor, 66, 7, "On")) << editor->ScreenText();
  EXPECT_EQ(StoredUser(dir, 0).expertMode, 1);
  editor->Send("q");
  EXPECT_EQ(editor->WaitExit(), 0);
}

}  // namespace
}  // namespace tb
