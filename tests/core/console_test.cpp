#include "core/console.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/program_end.h"
#include "host/clock.h"
#include "host/memory_backend.h"

namespace tb {
namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  host::MemoryBackend backend;
  host::FakeClock clock;
  Console console{backend, clock};

  // Characters of a row, columns from..to.
  std::string Row(int row, int from, int to) const {
    std::string text;
    for (int column = from; column <= to; ++column) {
      text.push_back(static_cast<char>(console.Grid().At(column, row).character));
    }
    return text;
  }
  std::uint8_t AttributeAt(int column, int row) const { return console.Grid().At(column, row).attribute; }

  // The whole screen full of dots in grey on black, then a full-screen phase.
  void StartFullScreen() {
    console.ClearWindow();
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) console.Grid().At(column, row).character = '.';
    }
  }
};

TEST_F(ConsoleTest, ImpossibleWindowsAreIgnoredAndAPossibleOneHomesTheCursor) {
  console.SetWindow(10, 5, 20, 8);
  console.GoTo(3, 2);
  struct Case {
    int x1, y1, x2, y2;
  };
  for (const Case& c : {Case{0, 5, 20, 8}, Case{10, 0, 20, 8}, Case{10, 5, 81, 8}, Case{10, 5, 20, 26},
                        Case{21, 5, 20, 8}, Case{10, 9, 20, 8}}) {
    console.SetWindow(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(console.CurrentWindow().x1, 10) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
    EXPECT_EQ(console.CurrentWindow().x2, 20);
    EXPECT_EQ(console.WhereX(), 3);
    EXPECT_EQ(console.WhereY(), 2);
  }
  console.SetWindow(1, 1, 1, 1);  // a single cell is a window
  EXPECT_EQ(console.CurrentWindow().x2, 1);
  console.SetWindow(30, 10, 80, 25);
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 1);
  EXPECT_EQ(console.Grid().cursorColumn, 30);
  EXPECT_EQ(console.Grid().cursorRow, 10);
}

TEST_F(ConsoleTest, GoToIsRelativeToTheWindowAndIgnoresPositionsOutsideIt) {
  console.SetWindow(10, 5, 20, 8);
  console.GoTo(11, 4);
  EXPECT_EQ(console.Grid().cursorColumn, 20);
  EXPECT_EQ(console.Grid().cursorRow, 8);
  for (auto [x, y] : {std::pair{12, 1}, std::pair{1, 5}, std::pair{0, 1}, std::pair{1, 0},
                     std::pair{INT_MAX, 1}, std::pair{1, INT_MAX}, std::pair{INT_MIN, 1}}) {
    console.GoTo(x, y);
    EXPECT_EQ(console.WhereX(), 11);
    EXPECT_EQ(console.WhereY(), 4);
  }
}

TEST_F(ConsoleTest, TextWrapsAtTheWindowEdgeAndScrollsOnlyTheWindow) {
  StartFullScreen();
  console.SetWindow(10, 5, 14, 7);  // 5 columns, 3 rows
  console.SetBackground(1);
  console.SetForeground(14);
  console.Write("ABCDEFGHIJKLMNOPQ");
  // A..E and F..J scrolled up by one: rows show FGHIJ, KLMNO, PQ and blanks.
  EXPECT_EQ(Row(5, 9, 15), ".FGHIJ.");
  EXPECT_EQ(Row(6, 9, 15), ".KLMNO.");
  EXPECT_EQ(Row(7, 9, 15), ".PQ   .");
  EXPECT_EQ(Row(4, 9, 15), ".......");
  EXPECT_EQ(Row(8, 9, 15), ".......");
  EXPECT_EQ(AttributeAt(12, 7), 0x1E) << "the new line is blank in the current colours";
  EXPECT_EQ(AttributeAt(15, 7), 0x07);
  EXPECT_EQ(console.WhereX(), 3);
  EXPECT_EQ(console.WhereY(), 3);
}

TEST_F(ConsoleTest, TheLastCellOfTheWindowScrollsItAtOnce) {
  StartFullScreen();
  console.GoTo(80, 25);
  console.Write("X");
  EXPECT_EQ(Row(24, 80, 80), "X");
  EXPECT_EQ(Row(25, 1, 80), std::string(80, ' '));
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 25);
}

TEST_F(ConsoleTest, ControlCharactersMoveTheCursorWithoutWriting) {
  StartFullScreen();
  console.SetWindow(10, 5, 20, 8);
  console.Write("AB\bC");
  EXPECT_EQ(Row(5, 10, 12), "AC.");
  console.Write("\r\b\bD");  // backspace stops at the window's left edge
  EXPECT_EQ(Row(5, 9, 12), ".DC.");
  console.Write("\nE");  // line feed keeps the column
  EXPECT_EQ(Row(6, 10, 12), ".E.");
  console.Write("\r\nF");
  EXPECT_EQ(Row(7, 10, 11), "F.");
  console.Write("\a");
  EXPECT_EQ(backend.Bells(), 1);
  EXPECT_EQ(Row(7, 10, 12), "F..");
  EXPECT_EQ(console.WhereX(), 2);

  console.GoTo(1, 4);
  console.WriteLine("G");  // a line feed on the last line scrolls
  EXPECT_EQ(Row(7, 10, 11), "G.");
  EXPECT_EQ(Row(8, 10, 20), std::string(11, ' '));
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 4);
}

TEST_F(ConsoleTest, ForegroundAboveFifteenBlinksAndBackgroundTakesThreeBits) {
  struct Case {
    int foreground, background;
    std::uint8_t attribute;
  };
  for (const Case& c : {Case{15, 1, 0x1F}, Case{31, 1, 0x9F}, Case{14, 14, 0x6E}, Case{7, 0, 0x07},
                        Case{4, 15, 0x74}, Case{16, 4, 0xC0}}) {
    console.SetBackground(c.background);
    console.SetForeground(c.foreground);
    EXPECT_EQ(console.Attribute(), c.attribute) << c.foreground << " on " << c.background;
  }
  console.SetForeground(31);
  console.SetBackground(2);
  EXPECT_EQ(console.Attribute(), 0xAF) << "a background change keeps the blink";
  console.SetForeground(15);
  EXPECT_EQ(console.Attribute(), 0x2F) << "a plain foreground ends the blink";
}

TEST_F(ConsoleTest, ClearingUsesTheCurrentColoursInsideTheWindow) {
  StartFullScreen();
  console.SetWindow(10, 5, 14, 6);
  console.SetBackground(4);
  console.SetForeground(15);
  console.GoTo(3, 2);
  console.ClearToEndOfLine();
  EXPECT_EQ(Row(6, 9, 15), "...   .");
  EXPECT_EQ(AttributeAt(12, 6), 0x4F);
  EXPECT_EQ(AttributeAt(11, 6), 0x07);
  EXPECT_EQ(console.WhereX(), 3);
  console.ClearWindow();
  EXPECT_EQ(Row(5, 9, 15), ".     .");
  EXPECT_EQ(Row(6, 9, 15), ".     .");
  EXPECT_EQ(AttributeAt(10, 5), 0x4F);
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 1);
}

TEST_F(ConsoleTest, BeforeTheFirstClearOutputIsAPlainStream) {
  console.Write("Create TBUSERS.DAT? ");
  console.Write("\a");
  console.WriteLine("Yes!");
  backend.Type("x");
  EXPECT_EQ(console.ReadKey(), 'x');
  console.Delay(500);
  EXPECT_EQ(backend.PlainOutput(), "Create TBUSERS.DAT? \aYes!\r\n");
  EXPECT_EQ(backend.Bells(), 0) << "the bell goes in the stream";
  EXPECT_EQ(backend.Presents(), 0);
  EXPECT_FALSE(console.FullScreen());
  EXPECT_EQ(Row(1, 1, 24), "Create TBUSERS.DAT? Yes!") << "the grid follows the plain lines";

  console.SetWindow(1, 1, 10, 3);
  console.ClearWindow();
  EXPECT_TRUE(console.FullScreen());
  console.SetWindow(1, 1, 80, 25);
  console.Write("Record\a");
  EXPECT_EQ(backend.PlainOutput(), "Create TBUSERS.DAT? \aYes!\r\n");
  EXPECT_EQ(backend.Bells(), 1);
  backend.Type("y");
  EXPECT_EQ(console.ReadKey(), 'y');
  EXPECT_EQ(backend.Presents(), 1);
  EXPECT_EQ(backend.LastPresented(), console.Grid());
  console.Delay(700);
  EXPECT_EQ(backend.Presents(), 2);
  EXPECT_EQ(clock.pausedMs, 1200);
}

// Type-ahead: keys already waiting hold the screen back, so a burst costs one update; a wait
// for a key, a pause, a bell or a job's poll that finds a key bring it up to date. The first
// frame waits for the first key wait, so it shows what the program drew before it (the first
// record, not the template), and is never held back.
TEST_F(ConsoleTest, WaitingKeysDeferTheScreenUntilAWaitAPauseOrABell) {
  clock.monotonicMs = 100000;
  StartFullScreen();
  EXPECT_FALSE(console.KeyWaiting());
  EXPECT_EQ(backend.Presents(), 0);
  backend.Type("abc");
  for (const char c : std::string_view("abc")) {
    console.Write("x");
    EXPECT_EQ(console.ReadKey(), c);
  }
  EXPECT_EQ(backend.Presents(), 1);  // the first frame only
  console.Delay(10);
  EXPECT_EQ(backend.Presents(), 2);
  backend.Type("de");
  console.Write("y\a");
  EXPECT_EQ(backend.Presents(), 3);  // the bell goes with the screen it is for
  EXPECT_EQ(backend.Bells(), 1);
  EXPECT_EQ(console.ReadKey(), 'd');
  EXPECT_EQ(backend.Presents(), 3);
  console.Write("z");
  EXPECT_TRUE(console.KeyWaiting());  // a job's poll that finds a key
  EXPECT_EQ(backend.Presents(), 4);
  EXPECT_EQ(console.ReadKey(), 'e');
  console.Write("w");
  EXPECT_THROW(console.ReadKey(), host::KeyScriptExhausted);
  EXPECT_EQ(backend.Presents(), 5);  // drained: shown before the wait
  EXPECT_EQ(backend.LastPresented(), console.Grid());
  // A long job polling the keyboard still shows its progress now and then.
  console.Write("p");
  EXPECT_FALSE(console.KeyWaiting());
  EXPECT_EQ(backend.Presents(), 5);
  clock.monotonicMs += 150;
  EXPECT_FALSE(console.KeyWaiting());
  EXPECT_EQ(backend.Presents(), 6);
}

// Ctrl+L is the console's own: it repaints the screen wherever a key is read or looked for and
// never reaches the program; a scan code of the same value is no Ctrl+L.
TEST_F(ConsoleTest, CtrlLRepaintsTheWholeScreenAndIsNeverAKey) {
  console.Write("Do you wish to create one? [y/N] ");
  backend.TypeCodes({12, 'y'});
  EXPECT_EQ(console.ReadKey(), 'y');
  EXPECT_EQ(backend.PlainOutput(), "Do you wish to create one? [y/N] \r\nDo you wish to create one? [y/N] ");

  StartFullScreen();
  backend.TypeCodes({12, 'a', 12});
  EXPECT_EQ(console.ReadKey(), 'a');
  const int invalidations = backend.Invalidations();
  const int presents = backend.Presents();
  EXPECT_FALSE(console.KeyWaiting()) << "a job's poll that finds Ctrl+L alone";
  EXPECT_EQ(backend.Invalidations(), invalidations + 1);
  EXPECT_EQ(backend.Presents(), presents + 1);
  EXPECT_EQ(backend.LastPresented(), console.Grid());

  backend.TypeCodes({0, 12, 12, 'b'});
  EXPECT_EQ(console.ReadKey(), 0);
  EXPECT_EQ(console.ReadKey(), 12);
  EXPECT_EQ(console.ReadKey(), 'b');
  EXPECT_EQ(backend.Invalidations(), invalidations + 2);
}

TEST_F(ConsoleTest, CursorShapeGoesIntoTheGrid) {
  console.SetCursorShape(host::CursorShape::Hidden);
  EXPECT_EQ(console.Grid().cursorShape, host::CursorShape::Hidden);
  console.SetCursorShape(host::CursorShape::Block);
  EXPECT_EQ(console.Grid().cursorShape, host::CursorShape::Block);
}

// A terminal whose wait for a key was cut short by SIGTERM or SIGHUP.
class SignalledBackend final : public host::ConsoleBackend {
 public:
  void WritePlain(std::string_view) override {}
  void Present(const host::ScreenGrid&) override {}
  void Invalidate() override {}
  void Bell() override {}
  bool KeyWaiting() override { return false; }
  int ReadKey() override { return -1; }
  void Suspend() override {}
  void Resume() override {}
};

TEST(ConsoleEndTest, AKeyWaitCutShortBySignalEndsTheProgram) {
  SignalledBackend backend;
  host::FakeClock clock;
  Console console(backend, clock);
  try {
    console.ReadKey();
    FAIL() << "ReadKey returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 128) << "no signal number was noted, so 128 alone";
  }
}

}  // namespace
}  // namespace tb
