// The console on a real terminal: the demo program in a pseudo-terminal, its screen read back
// through a terminal emulator and compared with the grid the program holds, cell by cell;
// keys sent as a terminal sends them; the terminal's settings back after every way out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness/pty_session.h"
#include "host/cp437.h"
#include "host/screen_grid.h"
#include "support/program_fixture.h"

namespace tb::test {
namespace {

using e2e::PtySession;

struct DemoGrid {
  host::ScreenGrid grid;
  bool loaded = false;
};

// The grid the demo wrote before its last presentation.
DemoGrid LoadGrid(const std::string& path) {
  DemoGrid result;
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  // Two bytes a cell and three for the cursor: 80 x 25 cells make 4003 bytes. Another size, such
  // as that of a file only partly written, counts as not loaded, and the caller tries again or
  // fails.
  if (bytes.size() != host::kScreenColumns * host::kScreenRows * 2 + 3) return result;
  for (std::size_t i = 0; i < result.grid.cells.size(); ++i) {
    // Cells are stored as character and attribute in turn, so cell 5 is in bytes 10 and 11.
    result.grid.cells[i] = host::Cell{bytes[2 * i], bytes[2 * i + 1]};
  }
  result.grid.cursorColumn = bytes[bytes.size() - 3];
  result.grid.cursorRow = bytes[bytes.size() - 2];
  result.grid.cursorShape = static_cast<host::CursorShape>(bytes[bytes.size() - 1]);
  result.loaded = true;
  return result;
}

// Every difference between the terminal's screen and the grid, as readable lines.
std::vector<std::string> Differences(const PtySession& session, const host::ScreenGrid& grid) {
  std::vector<std::string> differences;
  for (int row = 1; row <= host::kScreenRows; ++row) {
    for (int column = 1; column <= host::kScreenColumns; ++column) {
      const host::Cell& want = grid.At(column, row);
      const e2e::ScreenCell got = session.Cell(column, row);
      // The attribute holds the foreground in its low four bits, the background in the next three
      // and blinking in the top bit. 0x9F, for example, is foreground 15 on background 1,
      // blinking.
      const bool same = got.codepoint == host::Cp437ToUnicode(want.character) &&
                        got.foreground == (want.attribute & 0x0F) &&
                        got.background == ((want.attribute >> 4) & 0x07) &&
                        got.blink == ((want.attribute & 0x80) != 0);
      // Ten cells are enough to read; a screen that is wrong throughout would otherwise give a
      // line for every cell. The cursor checks below add theirs regardless of this limit.
      if (!same && differences.size() < 10) {
        differences.push_back("(" + std::to_string(column) + "," + std::to_string(row) + ") want char " +
                              std::to_string(want.character) + " attr " + std::to_string(want.attribute) +
                              ", got U+" + std::to_string(got.codepoint) + " fg " +
                              std::to_string(got.foreground) + " bg " + std::to_string(got.background) +
                              (got.blink ? " blink" : ""));
      }
    }
  }
  // A hidden cursor has no position to compare; only its visibility is checked then.
  if (grid.cursorShape != host::CursorShape::Hidden &&
      (session.CursorColumn() != grid.cursorColumn || session.CursorRow() != grid.cursorRow)) {
    differences.push_back("cursor at " + std::to_string(session.CursorColumn()) + "," +
                          std::to_string(session.CursorRow()));
  }
  if (session.CursorVisible() != (grid.cursorShape != host::CursorShape::Hidden)) {
    differences.push_back("cursor visibility");
  }
  return differences;
}

class ConsoleOnATerminal : public ::testing::Test {
 protected:
  std::string GridFile() const { return dir.File("grid.bin"); }

  e2e::SessionOptions Options(int columns = 80, int rows = 25) const {
    e2e::SessionOptions options;
    options.argv = {PtySession::BinaryPath("console_demo")};
    options.workingDirectory = dir.Path();
    options.environment = {"TB_DEMO_GRID=" + GridFile()};
    options.columns = columns;
    options.rows = rows;
    return options;
  }

  // Waits until the terminal shows the key line numbered count, then compares it with the
  // grid the demo held at that moment.
  void ExpectScreenMatchesGrid(PtySession& session, int count) {
    const std::string line = "#" + std::to_string(count) + " keys:";
    // rfind with position 0 tests whether the row starts with the text. The blank behind the
    // number keeps #1 from matching #10.
    ASSERT_TRUE(session.WaitUntil([&] { return session.RowText(24).rfind(line, 0) == 0; }))
        << session.ScreenText();
    // Declared outside the lambda so that the last comparison is still there for the failure
    // message.
    std::vector<std::string> differences;
    // The last frame may still be on its way: the comparison settles within a moment.
    session.WaitUntil(
        [&] {
          // The grid file is read anew on each try, since the demo may replace it while the screen
          // is catching up.
          const DemoGrid demo = LoadGrid(GridFile());
          differences = demo.loaded ? Differences(session, demo.grid) : std::vector<std::string>{"no grid"};
          return differences.empty();
        },
        2000);
    EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences) << "\n" << session.ScreenText();
  }

  // As a member it outlives the sessions, which are locals of the test bodies.
  TempDir dir;
};

TEST_F(ConsoleOnATerminal, ScreenMatchesTheGridBeforeDuringAndAfterAPopup) {
  PtySession session(Options());
  ExpectScreenMatchesGrid(session, 0);
  // Kept to show later that closing the pop-up puts back the cells it covered.
  const DemoGrid before = LoadGrid(GridFile());
  ASSERT_TRUE(before.loaded);
  EXPECT_EQ(session.Cell(3, 12).blink, true);  // blinking white, colour 31
  EXPECT_EQ(session.Cell(3, 12).foreground, 15);
  EXPECT_EQ(session.Cell(1, 25).background, 1);  // the help line, white on blue
  EXPECT_NE(session.RowText(1).find("Console demo ═╣║╔"), std::string::npos);

  session.Send("p");
  ASSERT_TRUE(session.WaitForText("[ Pop-up ]")) << session.ScreenText();
  session.WaitUntil([&] { return session.ScreenText().find("Any key closes it.") != std::string::npos; });
  session.Settle(100);
  const DemoGrid open = LoadGrid(GridFile());
  ASSERT_TRUE(open.loaded);
  EXPECT_TRUE(Differences(session, open.grid).empty()) << ::testing::PrintToString(Differences(session, open.grid));
  EXPECT_EQ(session.Cell(21, 7).background, 4);  // red
  EXPECT_EQ(session.Cell(20, 6).text, "╒");

  session.Send("\x1bOP");  // F1 closes it
  // The p was key 1 and F1 is key 2.
  ExpectScreenMatchesGrid(session, 2);
  // Everything but the key line is as it was before the pop-up.
  const DemoGrid after = LoadGrid(GridFile());
  for (int row = 1; row <= host::kScreenRows; ++row) {
    // The key line is expected to differ: its count went from 0 to 2.
    if (row == 24) continue;
    for (int column = 1; column <= host::kScreenColumns; ++column) {
      ASSERT_EQ(after.grid.At(column, row), before.grid.At(column, row)) << column << "," << row;
    }
  }
  EXPECT_EQ(session.RowText(24).substr(0, 13), "#2 keys: 0 59");

  session.Send("q");
  EXPECT_EQ(session.WaitExit(), 0);
  EXPECT_NE(session.ScreenText().find("Bye."), std::string::npos);  // no alternate screen
  EXPECT_TRUE(session.CursorVisible());
  EXPECT_TRUE(e2e::SameTerminalMode(session.TerminalSettings(), session.InitialSettings()));
}

TEST_F(ConsoleOnATerminal, KeysArriveAsTheirDosCodes) {
  struct Key {
    const char* bytes;
    const char* codes;
  };
  // An extended key arrives as 0 and a second code, a plain one as a single code. A null codes
  // entry marks bytes that must give no key.
  const std::vector<Key> keys = {
      {"\x1b[A", "0 72"},      // Up
      {"\x1b[1;3P", "0 104"},  // Alt+F1
      {"\x1b[21~", "0 68"},    // F10
      {"\x1bx", "0 45"},       // Alt+X
      {"\x1bj", "0 36"},       // Alt+J, the shell
      {"\x1b", "27"},          // Esc alone, after the time-out
      {"\x7f", "8"},           // Backspace
      {"\r", "13"},            // Enter
      {"\x1b[<0;5;5M", nullptr},  // a mouse report: no key at all
      {"a", "97"},
  };
  PtySession session(Options());
  ExpectScreenMatchesGrid(session, 0);
  int count = 0;
  for (const Key& key : keys) {
    session.Send(key.bytes);
    // Nothing is counted or awaited here. The next key, a, must then show as #9; a key made out of
    // the mouse report would push it to a higher number.
    if (key.codes == nullptr) continue;
    ++count;
    // The blank at the end keeps a code from matching a longer one that begins with it, as 8 would
    // match 80.
    const std::string want = "#" + std::to_string(count) + " keys: " + key.codes + " ";
    // Waiting for each key before sending the next matters most after the lone Esc: a byte right
    // behind it could be read as Alt plus that key.
    EXPECT_TRUE(session.WaitUntil([&] { return session.RowText(24).rfind(want, 0) == 0; }))
        << key.codes << " got: " << session.RowText(24);
  }
  ExpectScreenMatchesGrid(session, count);
  session.Send("Q");
  EXPECT_EQ(session.WaitExit(), 0);
  EXPECT_TRUE(e2e::SameTerminalMode(session.TerminalSettings(), session.InitialSettings()));
}

TEST_F(ConsoleOnATerminal, TerminationSignalEndsTheProgramWithTheTerminalBack) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    PtySession session(Options());
    // The first screen shows that the demo is running, so the signals don't arrive during its
    // start.
    ExpectScreenMatchesGrid(session, 0);
    EXPECT_FALSE(e2e::SameTerminalMode(session.TerminalSettings(), session.InitialSettings()));  // raw now
    // Both forms of Ctrl-C are tried, the signal and the byte. Had either ended the demo, the exit
    // code below would not be 128 + 15 = 143 for SIGTERM or 129 for SIGHUP.
    session.Signal(SIGINT);  // Ctrl-C does nothing
    session.Send("\x03");
    session.Signal(signal);
    EXPECT_EQ(session.WaitExit(), 128 + signal);
    EXPECT_TRUE(session.CursorVisible());
    EXPECT_TRUE(e2e::SameTerminalMode(session.TerminalSettings(), session.InitialSettings()));
  }
}

TEST_F(ConsoleOnATerminal, CrashPutsTheTerminalBackBeforeTheDefaultAction) {
  PtySession session(Options());
  ExpectScreenMatchesGrid(session, 0);
  session.Send("c");
  // The exit code still reports SIGSEGV, 128 + 11 = 139, so restoring the terminal did not hide
  // the crash.
  EXPECT_EQ(session.WaitExit(), 128 + SIGSEGV);
  EXPECT_TRUE(session.CursorVisible());
  EXPECT_TRUE(e2e::SameTerminalMode(session.TerminalSettings(), session.InitialSettings()));
}

TEST_F(ConsoleOnATerminal, ResizeRepaintsFromTheGrid) {
  PtySession session(Options());
  ExpectScreenMatchesGrid(session, 0);
  // Measured before the resize, so that only later output counts. More than 2000 new bytes is far
  // beyond a cursor move and asks for a real repaint.
  const std::size_t before = session.RawOutput().size();
  session.Resize(100, 30);
  ASSERT_TRUE(session.WaitUntil([&] { return session.RawOutput().size() > before + 2000; }))
      << "no repaint after the resize";
  // The count is still 0: the resize must not arrive as a key.
  ExpectScreenMatchesGrid(session, 0);
  session.Send("q");
  EXPECT_EQ(session.WaitExit(), 0);
}

TEST_F(ConsoleOnATerminal, ShellGetsTheNormalTerminalAndTheScreenComesBack) {
  const std::string script = dir.File("shell.sh");
  // The script writes down the terminal settings it finds, prints a line that the repaint must
  // cover, and ends with 7 so that its status can be recognised on the key line.
  const std::string text = "#!/bin/sh\nstty -a > '" + dir.File("stty.txt") + "'\necho in the shell\nexit 7\n";
  WriteFileBytes(script, std::vector<std::uint8_t>(text.begin(), text.end()));
  chmod(script.c_str(), 0700);
  e2e::SessionOptions options = Options();
  options.environment.push_back("SHELL=" + script);
  PtySession session(options);
  ExpectScreenMatchesGrid(session, 0);
  session.Send("s");
  ExpectScreenMatchesGrid(session, 1);
  // 115 is the code of s; 7 is the script's exit status.
  EXPECT_EQ(session.RowText(24).substr(0, 22), "#1 keys: 115 shell 7  ");
  EXPECT_EQ(session.ScreenText().find("in the shell"), std::string::npos);  // painted over
  const std::vector<std::uint8_t> bytes = ReadFileBytes(dir.File("stty.txt"));
  const std::string stty(bytes.begin(), bytes.end());
  std::set<std::string> flags;
  std::istringstream words(stty);
  // stty prints a flag that is off with a minus, as -echo. Whole words are compared, so that
  // doesn't count as echo.
  for (std::string word; words >> word;) flags.insert(word);
  for (const char* flag : {"icanon", "echo", "isig", "icrnl", "opost", "ixon"}) {
    EXPECT_EQ(flags.count(flag), 1u) << flag << " in the shell:\n" << stty;
  }
  EXPECT_NE(session.RawOutput().find("\x1b[1 q"), std::string::npos);  // block cursor for the shell
  // Raw again: a key is read at once, without Enter.
  session.Send("x");
  ExpectScreenMatchesGrid(session, 2);
  session.Send("q");
  EXPECT_EQ(session.WaitExit(), 0);
  EXPECT_TRUE(e2e::SameTerminalMode(session.TerminalSettings(), session.InitialSettings()));
}

// A pseudo-terminal that reports no size (0 x 0) is taken as the full 80 x 25.
TEST_F(ConsoleOnATerminal, ATerminalThatReportsNoSizeGetsTheWholeScreen) {
  e2e::SessionOptions options = Options();
  options.sizeUnknown = true;
  PtySession session(options);
  ExpectScreenMatchesGrid(session, 0);
  EXPECT_EQ(session.Cell(1, 25).background, 1);  // the help line of row 25 is there
  session.Send("q");
  EXPECT_EQ(session.WaitExit(), 0);
}

TEST_F(ConsoleOnATerminal, TooSmallATerminalIsRefusedInOneLine) {
  PtySession session(Options(70, 20));
  // The program ends by itself with 1, without a key being sent: 70 columns and 20 rows are both
  // below the minimum.
  EXPECT_EQ(session.WaitExit(), 1);
  EXPECT_NE(session.RawOutput().find("console_demo: the terminal is 70 x 20; the record editor needs 80 x 24 or more\r\n"),
            std::string::npos)
      << session.RawOutput();
  EXPECT_TRUE(e2e::SameTerminalMode(session.TerminalSettings(), session.InitialSettings()));
}

}  // namespace
}  // namespace tb::test
