// The keys a newcomer reaches for and the word they get back for every outcome: the real
// tbusers in a pseudo-terminal, keys as a terminal sends them, the screen read back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/user_record.h"
#include "e2e/harness/pty_session.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

using e2e::PtySession;
using e2e::SessionOptions;
using test::MakeUser;
using test::ReadFileBytes;
using test::TempDir;

constexpr const char* kEsc = "\x1b";
constexpr const char* kF7 = "\x1b[18~";

class KeysFeedback : public ::testing::Test {
 protected:
  TempDir dir;
  std::vector<UserRecord> users{MakeUser("Bob Baker"), MakeUser("Joanne Miller"), MakeUser("Ann Lee"),
                                MakeUser("Annie Hall")};
  std::unique_ptr<PtySession> session;

  void WriteFiles() { test::WriteDataFiles(dir.Path(), users); }
  void MakeDemo(int count) {
    const std::string maker = PtySession::BinaryPath("tb_make_demo") + " --users " + std::to_string(count) +
                              " --seed 3 " + dir.Path() + " >/dev/null";
    ASSERT_EQ(std::system(maker.c_str()), 0);
  }

  // Starts tbusers on the directory's files (through the launcher given, if any) and waits for
  // its command prompt.
  void Start(int rows = 25, std::vector<std::string> launcher = {}) {
    SessionOptions options;
    options.argv = std::move(launcher);
    options.argv.push_back(PtySession::BinaryPath("tbusers"));
    options.workingDirectory = dir.Path();
    options.rows = rows;
    session = std::make_unique<PtySession>(options);
    ASSERT_TRUE(WaitForPrompt()) << session->ScreenText();
  }

  bool WaitForPrompt(int timeoutMs = 8000) {
    return session->WaitUntil([&] { return Row(24).find("ENTER COMMAND") != std::string::npos; }, timeoutMs);
  }

  // Sends keys and waits until the row holds the text.
  bool Ask(const std::string& keys, const std::string& text, int row = 24) {
    session->Send(keys);
    return session->WaitUntil([&] { return Row(row).find(text) != std::string::npos; });
  }

  std::string Row(int row) const { return session->RowText(row); }

  // Whether the terminal got a bell after the first `from` bytes of output (it follows the
  // screen it goes with).
  bool RangBellSince(std::size_t from) {
    return session->WaitUntil([&] { return session->RawOutput().find('\a', from) != std::string::npos; });
  }

  void Quit() {
    session->Send("q");
    EXPECT_EQ(session->WaitExit(), 0);
  }

  // Makes the data files and their directory read-only, with the lock file the owner's runs
  // leave (for the owner only), and gives the launcher that runs tbusers as an account that
  // may not write them (as root the run goes to nobody, since root may write anything). False
  // when no such account can be had.
  bool MakeReadOnly(std::vector<std::string>& launcher) {
    if (geteuid() == 0) {
      if (access("/usr/bin/setpriv", X_OK) != 0) return false;
      launcher = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    for (const char* name : {"TBUSERS.DAT", "TBUSERS.PTR", "TBUSERS.MSG"}) {
      EXPECT_EQ(chmod(dir.File(name).c_str(), 0444), 0) << name;
    }
    const int lockFile = open(dir.File("TBUSERS.LCK").c_str(), O_WRONLY | O_CREAT, 0600);
    EXPECT_GE(lockFile, 0);
    if (lockFile >= 0) close(lockFile);
    EXPECT_EQ(chmod(dir.File("TBUSERS.LCK").c_str(), 0600), 0);
    EXPECT_EQ(chmod(dir.Path().c_str(), 0555), 0);
    return true;
  }
};

TEST_F(KeysFeedback, FindEndsAtEscAndSaysWhenNobodyMatches) {
  WriteFiles();
  Start();
  ASSERT_TRUE(Ask(kF7, "Enter name:"));
  ASSERT_TRUE(Ask("ann\r", "Enter last name:"));
  ASSERT_TRUE(Ask("\r", "Ann, Correct? [Y/n]"));
  ASSERT_TRUE(Ask("y", "Are you looking for Joanne Miller"));
  ASSERT_TRUE(Ask("n", "Are you looking for Ann Lee"));
  // Esc leaves the search: back at the prompt on the record shown before, Annie Hall unoffered.
  session->Send(kEsc);
  ASSERT_TRUE(WaitForPrompt()) << session->ScreenText();
  EXPECT_NE(Row(1).find("Record No. 1 of 4"), std::string::npos) << Row(1);
  EXPECT_EQ(session->RawOutput().find("Annie Hall, Correct?"), std::string::npos);

  ASSERT_TRUE(Ask(kF7, "Enter name:"));
  ASSERT_TRUE(Ask("zed smith\r", "Zed Smith, Correct? [Y/n]"));
  const std::size_t before = session->RawOutput().size();
  ASSERT_TRUE(Ask("y", "No user found for Zed Smith")) << session->ScreenText();
  EXPECT_TRUE(RangBellSince(before)) << "a bell with the message";
  Quit();
}

// Stray output (a wall message, a background job) scribbles over the record screen; Ctrl+L
// paints it all back from what the program holds.
TEST_F(KeysFeedback, CtrlLRepaintsTheScreenOverStrayOutput) {
  WriteFiles();
  Start();
  session->Settle();
  const std::string clean = session->ScreenText();
  session->WriteStray("\x1b[5;10HBroadcast message from root: going down\r\n\x1b[31mstray");
  ASSERT_TRUE(session->WaitForText("Broadcast message from root"));
  session->Send("\x0c");
  ASSERT_TRUE(session->WaitUntil([&] { return session->ScreenText() == clean; })) << session->ScreenText();
  // The key went nowhere else: the record and the prompt are as before, and the editor goes on.
  ASSERT_TRUE(Ask("+", "Record No. 2 of 4", 1));
  Quit();
}

// A prompt edits like a line: the arrows, Home, End and Delete move and remove within the text
// instead of typing letters, and what is confirmed and stored is the edited text.
TEST_F(KeysFeedback, APromptIsEditedWithTheCursorKeys) {
  WriteFiles();
  Start();
  ASSERT_TRUE(Ask("a", "Enter city, state:"));
  session->Send("xspringfeld il");
  ASSERT_TRUE(session->WaitForText("xspringfeld il"));
  session->Send("\x1b[H\x1b[3~");  // Home, Delete: the x goes
  session->Send("\x1b[F\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D\x1b[Di");  // End, six times Left, an i
  ASSERT_TRUE(session->WaitForText("Enter city, state: springfield il")) << Row(24);
  EXPECT_EQ(session->CursorColumn(), 50 + 8);  // the text starts in column 50; behind the i
  ASSERT_TRUE(Ask("\r", "Springfield Il, Correct? [Y/n]")) << Row(24);
  session->Send("y");
  ASSERT_TRUE(WaitForPrompt());
  const std::vector<std::uint8_t> bytes = ReadFileBytes(dir.File("TBUSERS.DAT"));
  EXPECT_EQ(DecodeUserRecord(bytes.data()).cityState.Text(), "Springfield Il");
  Quit();
}

// F8 reaches every record of a large file: as many digits as the count has.
TEST_F(KeysFeedback, SeekReachesARecordBeyondFourDigits) {
  MakeDemo(30000);
  Start();
  ASSERT_TRUE(Ask("\x1b[19~", "Seek which record:"));
  ASSERT_TRUE(Ask("12345\r", "Record No. 12345 of 30000", 1)) << session->ScreenText();
  ASSERT_TRUE(WaitForPrompt());
  Quit();
}

// A value out of range is refused with its range on row 24 and a bell, and nothing is written.
TEST_F(KeysFeedback, AnOutOfRangeColourIsRefusedNamingTheRange) {
  WriteFiles();
  Start();
  const std::vector<std::uint8_t> before = ReadFileBytes(dir.File("TBUSERS.DAT"));
  ASSERT_TRUE(Ask("g", "Enter ansi color [31..37]:"));
  const std::size_t sent = session->RawOutput().size();
  ASSERT_TRUE(Ask("99\r", "Out of range (31 to 37): nothing written!")) << Row(24);
  EXPECT_TRUE(RangBellSince(sent));
  ASSERT_TRUE(WaitForPrompt());
  EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.DAT")), before);
  Quit();
}

// A rebuild ends with what it wrote on row 24, not with its "please stand by".
TEST_F(KeysFeedback, RebuildsEndWithTheCountTheyWrote) {
  WriteFiles();
  Start();
  ASSERT_TRUE(Ask("\x1bOQ", "Rebuild Pointer File, Correct? [Y/n]"));
  ASSERT_TRUE(Ask("y", "TBUSERS.PTR rebuilt: 4 records written.")) << Row(24);
  session->Send("\r");  // a key ends the message at once
  ASSERT_TRUE(WaitForPrompt());
  ASSERT_TRUE(Ask("\x1b[1;2Q", "Rebuild Last Msg File, Correct? [Y/n]"));
  ASSERT_TRUE(Ask("y", "TBUSERS.MSG rebuilt: 4 records written.")) << Row(24);
  Quit();
}

// A data directory this account may read but not write (root's board, looked at by another
// account; as root the run goes to nobody, since root may write anything): the editor browses
// it, refuses a change with the reason and the bell, and /S writes its bulletin elsewhere.
TEST_F(KeysFeedback, AReadOnlyDataDirectoryIsBrowsedAndChangesAreRefused) {
  WriteFiles();
  std::vector<std::string> launcher;
  if (!MakeReadOnly(launcher)) GTEST_SKIP() << "no setpriv to run as another user";
  const std::vector<std::uint8_t> before = ReadFileBytes(dir.File("TBUSERS.DAT"));

  Start(25, launcher);  // the prompt comes once the reason has stood on row 24
  EXPECT_NE(session->RawOutput().find("TBUSERS.DAT is read-only: changes are refused"), std::string::npos);
  ASSERT_TRUE(Ask("+", "Record No. 2 of 4", 1));
  ASSERT_TRUE(WaitForPrompt());
  const std::size_t sent = session->RawOutput().size();
  ASSERT_TRUE(Ask("s", "TBUSERS.DAT is read-only: changes are refused")) << Row(24);
  EXPECT_TRUE(RangBellSince(sent));
  EXPECT_EQ(session->RawOutput().find("Enter new security level:", sent), std::string::npos);
  Quit();
  EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.DAT")), before);

  TempDir out;
  ASSERT_EQ(chmod(out.Path().c_str(), 0777), 0);
  std::string command = "cd " + dir.Path() + " && ";
  for (const std::string& word : launcher) command += word + " ";
  command += PtySession::BinaryPath("tbusers") + " /S " + out.File("BULLET1") + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(test::FileExists(out.File("BULLET1.BBS")));
  EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.DAT")), before);
}

// The same read-only directory with a TBUSERS.PTR one record short: the start-up says what is
// wrong and that the files cannot be changed, asks nothing and ends with code 1.
TEST_F(KeysFeedback, AReadOnlyDataDirectoryOutOfStepIsNamedAndNoRebuildOffered) {
  test::WriteDataFiles(dir.Path(), users, static_cast<int>(users.size()) - 1);
  std::vector<std::string> launcher;
  if (!MakeReadOnly(launcher)) GTEST_SKIP() << "no setpriv to run as another user";
  const std::vector<std::uint8_t> pointers = ReadFileBytes(dir.File("TBUSERS.PTR"));

  SessionOptions options;
  options.argv = launcher;
  options.argv.push_back(PtySession::BinaryPath("tbusers"));
  options.workingDirectory = dir.Path();
  session = std::make_unique<PtySession>(options);
  EXPECT_EQ(session->WaitExit(8000), 1);
  const std::string screen = session->ScreenText();
  EXPECT_NE(screen.find("TBUSERS.PTR does not correspond with TBUSERS.DAT!"), std::string::npos) << screen;
  EXPECT_NE(screen.find("TBUSERS.DAT is read-only: the files cannot be changed."), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Do you wish"), std::string::npos) << screen;
  EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.PTR")), pointers);
}

// At 80 x 24 the help line is out of sight: the prompt row names F1, which still opens the help.
TEST_F(KeysFeedback, AtTwentyFourRowsThePromptRowNamesTheHelpKey) {
  WriteFiles();
  Start(24);
  ASSERT_TRUE(session->WaitUntil([&] { return Row(24).substr(72, 7) == "F1 Help"; })) << Row(24);
  EXPECT_EQ(session->Cell(73, 24).background, 1);
  EXPECT_EQ(session->CursorColumn(), 71);
  session->Send("\x1bOP");
  ASSERT_TRUE(session->WaitForText("Extended Functions")) << session->ScreenText();
  session->Send(kEsc);
  ASSERT_TRUE(WaitForPrompt());
  Quit();
}

}  // namespace
}  // namespace tb
