// Alt+J with a real interactive shell: a job-control shell takes the terminal's foreground
// for itself, so however the shell ends (or the editor is told to end while it runs) the
// editor must get the terminal back instead of being stopped by it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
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
using test::TempDir;

constexpr const char* kAltJ = "\x1bj";
constexpr const char* kShellPrompt = "qa-shell$";

class ShellOnATerminal : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<PtySession> session;

  // The editor on two users, started as a sysop's login shell starts it: a job of its own in
  // the terminal's foreground (so a terminal change from the background stops it, as it does
  // under bash). The session's exit code is the editor's. Then Alt+J into /bin/sh, which is
  // interactive (its input is the terminal) and so takes the foreground for a group of its own.
  void StartShell() {
    // A case before left its numbers: each run writes its own.
    std::remove(dir.File("tbusers.pid").c_str());
    std::remove(dir.File("shell.pid").c_str());
    test::WriteDataFiles(dir.Path(), {MakeUser("Alice Able"), MakeUser("Bob Baker")});
    SessionOptions options;
    options.argv = {"/bin/sh", "-c", "set -m; \"$0\" & echo $! > tbusers.pid; fg > /dev/null",
                    PtySession::BinaryPath("tbusers")};
    options.workingDirectory = dir.Path();
    options.environment = {"SHELL=/bin/sh", std::string("PS1=") + kShellPrompt + " "};
    session = std::make_unique<PtySession>(options);
    ASSERT_TRUE(WaitForPrompt()) << session->ScreenText();
    const std::vector<std::uint8_t> pid = test::ReadFileBytes(dir.File("tbusers.pid"));
    editor = static_cast<pid_t>(std::stol(std::string(pid.begin(), pid.end())));
    session->Send(kAltJ);
    ASSERT_TRUE(session->WaitForText(kShellPrompt, 10000)) << session->ScreenText();
    // Written under another name and renamed, so the number is read whole.
    session->Send("echo $$ > shell.tmp && mv shell.tmp shell.pid\r");
    ASSERT_TRUE(session->WaitUntil([&] { return test::FileExists(dir.File("shell.pid")); }));
    const std::vector<std::uint8_t> shellPid = test::ReadFileBytes(dir.File("shell.pid"));
    shell = static_cast<pid_t>(std::stol(std::string(shellPid.begin(), shellPid.end())));
  }

  static bool Ended(pid_t pid) { return test::ProcessEnded(pid); }

  pid_t editor = -1;
  pid_t shell = -1;

  bool WaitForPrompt(int timeoutMs = 15000) {
    return session->WaitUntil([&] { return session->RowText(24).find("ENTER COMMAND") != std::string::npos; },
                              timeoutMs);
  }
};

TEST_F(ShellOnATerminal, AShellThatIsKilledGivesTheEditorItsTerminalBack) {
  ASSERT_NO_FATAL_FAILURE(StartShell());
  // The shell ends without handing the foreground back, as a killed one does.
  session->Send("kill -9 $$\r");
  ASSERT_TRUE(WaitForPrompt(10000)) << session->ScreenText();
  EXPECT_NE(session->RowText(1).find("Record No. 1 of 2"), std::string::npos) << session->ScreenText();
  // Keys are read again, in raw mode: + shows the next record at once.
  session->Send("+");
  ASSERT_TRUE(session->WaitForText("Record No. 2 of 2")) << session->ScreenText();
  session->Send("q");
  EXPECT_EQ(session->WaitExit(5000), 0);
  EXPECT_TRUE(e2e::SameTerminalMode(session->TerminalSettings(), session->InitialSettings()));
}

TEST_F(ShellOnATerminal, AWindowMadeTooSmallInTheShellShowsTheNoticeAfterIt) {
  ASSERT_NO_FATAL_FAILURE(StartShell());
  // The resize signal goes to the shell, which has the foreground, not to the editor.
  session->Resize(60, 20);
  session->Send("exit\r");
  ASSERT_TRUE(session->WaitForText("Please enlarge the window")) << session->ScreenText();
  EXPECT_EQ(session->ScreenText().find("Record No."), std::string::npos) << session->ScreenText();
  session->Resize(80, 25);
  ASSERT_TRUE(WaitForPrompt(10000)) << session->ScreenText();
  EXPECT_NE(session->RowText(1).find("Record No. 1 of 2"), std::string::npos) << session->ScreenText();
  session->Send("q");
  EXPECT_EQ(session->WaitExit(5000), 0);
}

TEST_F(ShellOnATerminal, AnEndingSignalWhileTheShellRunsEndsTheEditor) {
  struct Case {
    int signalNumber;
    int exitCode;
  };
  for (const Case c : {Case{SIGTERM, 128 + SIGTERM}, Case{SIGHUP, 128 + SIGHUP}, Case{SIGQUIT, 128 + SIGQUIT}}) {
    SCOPED_TRACE(c.signalNumber);
    ASSERT_NO_FATAL_FAILURE(StartShell());
    ASSERT_EQ(kill(editor, c.signalNumber), 0);
    // Ended, not stopped in the background of the shell's terminal.
    EXPECT_EQ(session->WaitExit(5000), c.exitCode) << session->ScreenText();
    EXPECT_TRUE(e2e::SameTerminalMode(session->TerminalSettings(), session->InitialSettings()));
    // The shell is hung up with it, rather than left to fight the login shell for the terminal.
    EXPECT_TRUE(test::ProcessEndsWithin(shell, 3000)) << shell;
    if (!Ended(shell)) kill(shell, SIGKILL);
    session.reset();
  }
}

// Stopped from outside (kill -STOP, kill -TSTP) and continued with fg: meanwhile the login
// shell put the terminal back in its own mode and wrote its "Stopped" line over the screen.
TEST(EditorStoppedAndContinued, TakesRawModeAgainAndRepaints) {
  TempDir dir;
  test::WriteDataFiles(dir.Path(), {MakeUser("Alice Able"), MakeUser("Bob Baker")});
  SessionOptions options;
  options.argv = {"/bin/sh", "-c", "echo $$ > tbusers.pid; exec \"$0\"", PtySession::BinaryPath("tbusers")};
  options.workingDirectory = dir.Path();
  PtySession session(options);
  ASSERT_TRUE(session.WaitForText("ENTER COMMAND", 15000)) << session.ScreenText();
  const std::vector<std::uint8_t> number = test::ReadFileBytes(dir.File("tbusers.pid"));
  const pid_t editor = static_cast<pid_t>(std::stol(std::string(number.begin(), number.end())));
  const struct termios raw = session.TerminalSettings();
  const int terminal = open(("/proc/" + std::to_string(editor) + "/fd/0").c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);

  for (const int stop : {SIGSTOP, SIGTSTP}) {
    SCOPED_TRACE(stop);
    ASSERT_EQ(kill(editor, stop), 0);
    ASSERT_TRUE(session.WaitUntil([&] {
      std::ifstream stat("/proc/" + std::to_string(editor) + "/stat");
      std::string line;
      std::getline(stat, line);
      const std::size_t close = line.rfind(')');
      return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'T';
    })) << "not stopped";
    // SIGTSTP, which a program may catch, hands the terminal back in its own mode first.
    if (stop == SIGTSTP) {
      session.Settle(100);
      EXPECT_TRUE(e2e::SameTerminalMode(session.TerminalSettings(), session.InitialSettings()));
    }
    // What the login shell does to the terminal while the job is stopped.
    ASSERT_EQ(tcsetattr(terminal, TCSANOW, &session.InitialSettings()), 0);
    const std::string stopped = "\x1b[H\x1b[2J[1]+  Stopped   tbusers\r\n$ fg\r\n";
    ASSERT_EQ(write(terminal, stopped.data(), stopped.size()), static_cast<ssize_t>(stopped.size()));
    ASSERT_TRUE(session.WaitForText("Stopped"));

    ASSERT_EQ(kill(editor, SIGCONT), 0);
    ASSERT_TRUE(session.WaitUntil([&] { return session.RowText(1).find("Record No.") != std::string::npos; }))
        << session.ScreenText();
    EXPECT_EQ(session.ScreenText().find("Stopped"), std::string::npos) << session.ScreenText();
    EXPECT_TRUE(e2e::SameTerminalMode(session.TerminalSettings(), raw));
    // Keys one by one again: + moves at once, without Enter and without an echo.
    const std::string before = session.RowText(1);
    session.Send("+");
    ASSERT_TRUE(session.WaitUntil([&] { return session.RowText(1) != before; })) << session.ScreenText();
    const std::string prompt = session.RowText(24);
    EXPECT_EQ(prompt.rfind('+'), prompt.find("[+") + 1) << prompt;  // the menu's own +, no echo
  }
  close(terminal);
  session.Send("q");
  EXPECT_EQ(session.WaitExit(5000), 0);
  EXPECT_TRUE(e2e::SameTerminalMode(session.TerminalSettings(), session.InitialSettings()));
}

}  // namespace
}  // namespace tb
