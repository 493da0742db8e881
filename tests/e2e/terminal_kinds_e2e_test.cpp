// The record editor in the terminals sysops use: an 80 x 24 window, rxvt and the Linux console,
// windows resized while it runs, slow links, locales without UTF-8, signals. The real tbusers
// in a pseudo-terminal, its screen read back through a terminal emulator.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <iostream>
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

constexpr const char* kEnlarge = "enlarge the window to 80 x 24 or more";

long long NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void PauseMs(int ms) {
  struct timespec pause {0, ms * 1000000L};
  nanosleep(&pause, nullptr);
}

std::vector<UserRecord> NumberedUsers(int count) {
  std::vector<UserRecord> users;
  for (int i = 1; i <= count; ++i) users.push_back(MakeUser("User " + std::to_string(i)));
  return users;
}

std::string Header(int record, int count) {
  return "Record No. " + std::to_string(record) + " of " + std::to_string(count);
}

// Every cell of the screen with its colours, to compare two moments.
std::vector<std::string> Cells(const PtySession& session, int columns, int rows) {
  std::vector<std::string> cells;
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const e2e::ScreenCell cell = session.Cell(column, row);
      cells.push_back(cell.text + "/" + std::to_string(cell.foreground) + "/" + std::to_string(cell.background) +
                      (cell.blink ? "/b" : ""));
    }
  }
  return cells;
}

class TerminalKinds : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::unique_ptr<PtySession> session;

  void SetUp() override { test::WriteDataFiles(dir.Path(), NumberedUsers(3)); }

  SessionOptions Options(std::vector<std::string> environment = {}, int columns = 80, int rows = 25) const {
    SessionOptions options;
    options.argv = {PtySession::BinaryPath("tbusers")};
    options.workingDirectory = dir.Path();
    options.environment = {"TBUSERS_PRINTER=" + dir.File("printer.out")};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    options.columns = columns;
    options.rows = rows;
    return options;
  }

  void Start(std::vector<std::string> environment = {}, int columns = 80, int rows = 25) {
    session = std::make_unique<PtySession>(Options(std::move(environment), columns, rows));
    ASSERT_TRUE(session->WaitForText("ENTER COMMAND")) << session->ScreenText();
  }

  bool WaitForHeader(int record, int count) {
    const std::string header = Header(record, count);
    return session->WaitUntil([&] { return session->RowText(1).find(header) != std::string::npos; });
  }

  std::vector<std::uint8_t> UserFile() const { return test::ReadFileBytes(dir.File("TBUSERS.DAT")); }
};

TEST_F(TerminalKinds, EditorRunsOnEightyByTwentyFourWithoutTheHelpLine) {
  Start({}, 80, 24);
  EXPECT_NE(session->RowText(1).find(Header(1, 3)), std::string::npos) << session->ScreenText();
  EXPECT_NE(session->RowText(2).find("User Name:"), std::string::npos);
  EXPECT_NE(session->RowText(24).find("ENTER COMMAND"), std::string::npos);
  // The help line is not there; the prompt row names F1 in its place, once.
  EXPECT_EQ(session->RowText(24).substr(72, 7), "F1 Help");
  EXPECT_EQ(session->ScreenText().find("F1 Help"), session->ScreenText().rfind("F1 Help"));

  // F1's help screen, whole on the 24 rows; any key closes it, and the next one acts.
  session->Send("\x1bOP");
  ASSERT_TRUE(session->WaitForText("Press your favorite key to continue!")) << session->ScreenText();
  EXPECT_NE(session->RowText(24).find("╘═"), std::string::npos) << session->ScreenText();
  EXPECT_NE(session->RowText(1).find(Header(1, 3)), std::string::npos) << "nothing scrolled";
  session->Send(" ");
  ASSERT_TRUE(session->WaitForText("ENTER COMMAND")) << session->ScreenText();
  session->Send("+");
  ASSERT_TRUE(WaitForHeader(2, 3)) << session->ScreenText();

  // A pop-up as on 80 x 25.
  session->Send("F");
  ASSERT_TRUE(session->WaitForText("[ Protocols ]")) << session->ScreenText();
  EXPECT_EQ(session->Cell(50, 3).text, "╒");
  session->Send("\r");
  ASSERT_TRUE(session->WaitUntil([&] { return session->ScreenText().find("Protocols") == std::string::npos; }));
  EXPECT_NE(session->RowText(1).find(Header(2, 3)), std::string::npos) << session->ScreenText();

  session->Send("Q");
  EXPECT_EQ(session->WaitExit(), 0);
  EXPECT_NE(session->RowText(7).find("MAINTAIN TAMBRELL BBS USERS FILE - Version 1.2"), std::string::npos)
      << session->ScreenText();
  EXPECT_EQ(session->Cell(5, 6).background, 1);  // the blue panel, rows 6-21
  EXPECT_EQ(session->Cell(5, 21).background, 1);
  EXPECT_TRUE(e2e::SameTerminalMode(session->TerminalSettings(), session->InitialSettings()));
}

TEST_F(TerminalKinds, SmallerTerminalsAreRefusedInOneLineBeforeAnyFileIsTouched) {
  struct Case {
    int columns, rows;
    const char* line;
  };
  const std::vector<Case> cases = {
      {79, 24, "tbusers: the terminal is 79 x 24; the record editor needs 80 x 24 or more\r\n"},
      {132, 23, "tbusers: the terminal is 132 x 23; the record editor needs 80 x 24 or more\r\n"},
  };
  test::TempDir empty;  // no TBUSERS.DAT: a start-up would ask to create one
  for (const Case& c : cases) {
    SessionOptions options = Options({}, c.columns, c.rows);
    options.workingDirectory = empty.Path();
    PtySession refused(options);
    EXPECT_EQ(refused.WaitExit(), 1);
    EXPECT_EQ(refused.RawOutput(), c.line);
    EXPECT_LE(std::string(c.line).size(), 79u + 2);
    EXPECT_FALSE(test::FileExists(empty.File("TBUSERS.DAT")));
    EXPECT_TRUE(e2e::SameTerminalMode(refused.TerminalSettings(), refused.InitialSettings()));
  }
}

TEST_F(TerminalKinds, ShiftF2OfRxvtAndTheLinuxConsoleAsksForTheRebuild) {
  for (const char* term : {"rxvt-unicode", "rxvt-unicode-256color", "linux", "Eterm"}) {
    Start({std::string("TERM=") + term});
    session->Send("\x1b[24~");
    ASSERT_TRUE(session->WaitForText("Rebuild Last Msg File, Correct? [Y/n]")) << term << "\n" << session->ScreenText();
    session->Send("n");
    session->Send("+");
    ASSERT_TRUE(WaitForHeader(2, 3)) << term;
    session->Send("Q");
    EXPECT_EQ(session->WaitExit(), 0) << term;
  }
  // Elsewhere the same bytes are F12, which has no command.
  Start({"TERM=xterm-256color"});
  session->Send("\x1b[24~");
  session->Send("+");
  ASSERT_TRUE(WaitForHeader(2, 3));
  EXPECT_EQ(session->ScreenText().find("Rebuild"), std::string::npos) << session->ScreenText();
  session->Send("Q");
  EXPECT_EQ(session->WaitExit(), 0);
}

TEST_F(TerminalKinds, ShrunkWindowShowsANoticeKeysWaitAndTheScreenComesBackCellForCell) {
  Start();
  session->Settle(100);
  const std::vector<std::string> before = Cells(*session, 80, 25);
  const int cursorColumn = session->CursorColumn();
  const int cursorRow = session->CursorRow();

  session->Resize(70, 20);
  ASSERT_TRUE(session->WaitForText(kEnlarge)) << session->ScreenText();
  session->Settle(100);
  const std::string notice = session->RowText(10);
  const std::size_t at = notice.find("Please enlarge the window to 80 x 24 or more.");
  EXPECT_EQ(at, (70 - 45) / 2) << notice;  // centred
  for (int row = 1; row <= 20; ++row) {
    if (row != 10) {
      EXPECT_EQ(session->RowText(row), std::string(70, ' ')) << row;
    }
  }

  session->Resize(80, 25);
  session->WaitUntil([&] { return Cells(*session, 80, 25) == before; });
  EXPECT_EQ(Cells(*session, 80, 25), before) << session->ScreenText();
  EXPECT_EQ(session->CursorColumn(), cursorColumn);
  EXPECT_EQ(session->CursorRow(), cursorRow);

  // A key typed under the notice waits: nothing is written until the window is large again.
  const std::vector<std::uint8_t> file = UserFile();
  session->Resize(60, 30);
  ASSERT_TRUE(session->WaitForText(kEnlarge));
  session->Send("X");  // Expert mode on, written at once on a screen that shows it
  session->Settle(300);
  EXPECT_EQ(UserFile(), file);
  EXPECT_NE(session->ScreenText().find(kEnlarge), std::string::npos);
  session->Resize(80, 24);  // large enough again, without the help line
  ASSERT_TRUE(session->WaitUntil([&] { return UserFile() != file; })) << session->ScreenText();
  ASSERT_TRUE(session->WaitForText("ENTER COMMAND"));
  EXPECT_EQ(session->ScreenText().find(kEnlarge), std::string::npos);
  EXPECT_NE(session->RowText(24).find("ENTER COMMAND"), std::string::npos) << session->ScreenText();
  EXPECT_NE(session->RowText(1).find(Header(1, 3)), std::string::npos) << session->ScreenText();
  EXPECT_EQ(session->ScreenText().find("F1 Help"), session->ScreenText().rfind("F1 Help"));
  session->Send("Q");
  EXPECT_EQ(session->WaitExit(), 0);
}

TEST_F(TerminalKinds, FirstPaintIsOneFrameWithTheFirstRecord) {
  Start();
  session->Settle(100);
  const std::string& out = session->RawOutput();
  EXPECT_EQ(out.find("Record No. 0"), std::string::npos);
  // One clear, one header: the screen was painted once.
  std::size_t clears = 0;
  for (std::size_t at = out.find("\x1b[2J"); at != std::string::npos; at = out.find("\x1b[2J", at + 1)) ++clears;
  EXPECT_EQ(clears, 1u);
  EXPECT_NE(out.find(Header(1, 3)), std::string::npos);
  session->Send("Q");
  EXPECT_EQ(session->WaitExit(), 0);
}

TEST_F(TerminalKinds, BurstOfKeysCostsAboutOneUpdate) {
  test::WriteDataFiles(dir.Path(), NumberedUsers(300));
  Start();
  session->Settle(100);
  std::size_t mark = session->RawOutput().size();
  session->Send("+");
  ASSERT_TRUE(WaitForHeader(2, 300));
  session->Settle(100);
  const std::size_t oneUpdate = session->RawOutput().size() - mark;

  mark = session->RawOutput().size();
  session->Send(std::string(200, '+'));
  ASSERT_TRUE(WaitForHeader(202, 300)) << session->ScreenText();
  session->Settle(200);
  const std::size_t burst = session->RawOutput().size() - mark;
  std::cout << "bytes: one Next update " << oneUpdate << ", 200 '+' in one write " << burst << "\n";
  EXPECT_LE(burst, 3 * oneUpdate);
  session->Send("Q");
  EXPECT_EQ(session->WaitExit(), 0);
}

TEST_F(TerminalKinds, SequenceSplitByAPauseShorterThanTheEscDelayIsOneKey) {
  // A delay far above the pause: a loaded machine may stretch the pause a good deal.
  Start({"TBUSERS_ESC_DELAY=1000"});
  session->Send("\x1b");
  PauseMs(40);
  session->Send("[A");  // Up: the next record
  ASSERT_TRUE(WaitForHeader(2, 3)) << session->ScreenText();
  session->Settle(150);
  EXPECT_TRUE(session->Running());  // not taken as Esc, which quits
  session->Send("Q");
  EXPECT_EQ(session->WaitExit(), 0);
}

TEST_F(TerminalKinds, EscAloneQuitsWithinTheDelay) {
  // The fastest of a few tries, so that a busy machine does not count against the program;
  // a delay of its own, long beside the time a loaded machine takes to answer, yet not so
  // long that twice the wait would pass.
  constexpr long long kDelayMs = 300, kSlackMs = 200;
  long long best = 1 << 30;
  for (int attempt = 0; attempt < 3 && best > kDelayMs + kSlackMs; ++attempt) {
    Start({"TBUSERS_ESC_DELAY=" + std::to_string(kDelayMs)});
    session->Settle(100);
    const long long start = NowMs();
    session->Send("\x1b");
    ASSERT_TRUE(session->WaitForText("This utility is designed")) << session->ScreenText();
    best = std::min(best, NowMs() - start);
    EXPECT_EQ(session->WaitExit(), 0);
  }
  std::cout << "Esc to closing screen: " << best << " ms\n";
  EXPECT_GE(best, kDelayMs);  // it did wait for the rest of a sequence
  EXPECT_LE(best, kDelayMs + kSlackMs);
}

TEST_F(TerminalKinds, CharacterSetFollowsTheLocaleOrTheSetting) {
  struct Case {
    std::vector<std::string> environment;
    const char* corner;   // the pop-up's top left corner on the screen
    const char* frame;    // bytes of its top edge as sent
    bool onlyAscii;
  };
  const std::vector<Case> cases = {
      {{"LC_ALL=C"}, "+", "+=[ Protocols ]=", true},
      {{"LC_ALL=", "LANG=en_US.ISO-8859-1"}, "+", "+=[ Protocols ]=", true},
      {{"LC_ALL=C.UTF-8", "TBUSERS_CHARSET=ascii"}, "+", "+=[ Protocols ]=", true},
      {{"LC_ALL=C", "TBUSERS_CHARSET=utf8"}, "╒", "\xE2\x95\x92\xE2\x95\x90[ Protocols ]", false},
      {{"LC_ALL=C", "TBUSERS_CHARSET=cp437"}, nullptr, "\xD5\xCD[ Protocols ]", false},
  };
  for (const Case& c : cases) {
    Start(c.environment);
    session->Send("F");
    ASSERT_TRUE(session->WaitForText("[ Protocols ]")) << testing::PrintToString(c.environment);
    session->Settle(100);
    const std::string& out = session->RawOutput();
    if (c.corner != nullptr) {
      EXPECT_EQ(session->Cell(50, 3).text, c.corner) << testing::PrintToString(c.environment);
    }
    EXPECT_NE(out.find(c.frame), std::string::npos) << testing::PrintToString(c.environment);
    const bool ascii = std::all_of(out.begin(), out.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; });
    EXPECT_EQ(ascii, c.onlyAscii) << testing::PrintToString(c.environment);
    session->Send("\rQ");
    EXPECT_EQ(session->WaitExit(), 0);
  }
}

TEST_F(TerminalKinds, BadSettingsAreRefusedInOneLine) {
  for (const char* setting : {"TBUSERS_ESC_DELAY=fast", "TBUSERS_CHARSET=latin1"}) {
    PtySession refused(Options({setting}));
    EXPECT_EQ(refused.WaitExit(), 1);
    const std::string name = std::string(setting).substr(0, std::string(setting).find('='));
    EXPECT_EQ(refused.RawOutput().rfind("tbusers: " + name + " must be ", 0), 0u) << refused.RawOutput();
    EXPECT_TRUE(e2e::SameTerminalMode(refused.TerminalSettings(), refused.InitialSettings()));
  }
}

TEST_F(TerminalKinds, SignalsThatEndTheProgramPutTheTerminalBackFirst) {
  const struct rlimit noCore {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT dumps core by default: not here
  for (const int signal : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXFSZ}) {
    Start();
    EXPECT_FALSE(e2e::SameTerminalMode(session->TerminalSettings(), session->InitialSettings()));  // raw now
    session->Signal(signal);
    EXPECT_EQ(session->WaitExit(), 128 + signal) << signal;
    EXPECT_TRUE(session->CursorVisible()) << signal;
    EXPECT_TRUE(e2e::SameTerminalMode(session->TerminalSettings(), session->InitialSettings())) << signal;
  }
}

}  // namespace
}  // namespace tb
