/*
 * Checks that the help screens and the shell command borrow the editor's terminal and give it
 * back. The fixture draws a record on a memory console; each test copies the cell grid, calls the
 * function, and compares the screen afterwards, while the backend supplies keys and counts
 * suspends and bells. The shell tests choose what is started by pointing SHELL at a path in the
 * test directory, and put the variable back before they check anything.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/dos_codes.h"
#include "editor/editor.h"
#include "editor/record_screen.h"
#include "maintenance/dos_shell.h"
#include "maintenance/help_screens.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

using test::MakeUser;
using test::ProgramFixture;

class HelpAndShell : public ::testing::Test {
 protected:
  ProgramFixture f;
  Program& p = f.P();
  Editor e{p};

  void SetUp() override {
    f.WriteAndOpenFiles({MakeUser("Alice Able"), MakeUser("Bob Baker")});
    p.console.ClearWindow();
    DrawRecordTemplate(p);
    // Index 1 is the second user, Bob Baker, whose record the shell test changes on disk.
    ShowRecord(e, 1, false, kNoKind);
    // Has to come last: the help test expects the cursor back at exactly this column and row.
    p.console.GoTo(71, 24);
  }
};

struct HelpCase {
  const char* name;
  void (*show)(Program&);
  int top;  // row of the frame's top
  // Each pair is a row offset from top and the text expected there from column 9 on. With top 9,
  // offset 2 is screen row 11.
  std::vector<std::pair<int, std::string>> lines;
};

const HelpCase kHelpCases[] = {
    {"ExtendedFunctions", ShowExtendedFunctions, 9,
     {{2, "F1  Extended Functions Display      ALT+F1  Print Sorted List"},
      {4, "F3  Pack TAMBRELL User File         ALT+F3  Scheduled Event Usage"},
      {11, "F10 Quit                            ALT+F10 To Be Announced"},
      {12, "ALT+J   Jump To DOS"},
      {14, "Press your favorite key to continue!"}}},
    {"ScheduledEventUsage", ShowScheduledEventUsage, 4,
     {{2, "For scheduled event usage to create a user statistics bulletin"},
      {5, "C>TBUSERS /S C:\\TB\\DISPLAY\\BULLET2"},
      {11, "C>TBUSERS /N 30 C:\\TB\\DISPLAY"},
      {17, "C>TBUSERS /C 5"},
      {19, "Press your favorite key to continue!"}}},
};

TEST_F(HelpAndShell, HelpScreensShowTheirLinesAndGiveTheScreenBackExactly) {
  for (const HelpCase& c : kHelpCases) {
    SCOPED_TRACE(c.name);
    // Held by value, so that drawing the help screen cannot change what the result is compared
    // with.
    const host::ScreenGrid before = p.console.Grid();
    // An extended key closes the screen whole: nothing of it is left for the editor.
    f.backend.LaterExtended(kUp);
    c.show(p);
    EXPECT_EQ(f.backend.KeysLeft(), 0u);

    // The screen as it was while the key was awaited.
    const host::ScreenGrid& shown = f.backend.LastPresented();
    for (const auto& [line, text] : c.lines) {
      std::string row;
      for (int i = 0; i < static_cast<int>(text.size()); ++i) {
        const host::Cell& cell = shown.At(9 + i, c.top + line);
        row.push_back(static_cast<char>(cell.character));
        EXPECT_EQ(cell.attribute, 0x1E) << "line " << line << " column " << i;
      }
      EXPECT_EQ(row, text);
    }
    EXPECT_EQ(shown.cursorShape, host::CursorShape::Hidden);

    EXPECT_EQ(p.console.Grid().cells, before.cells);
    EXPECT_EQ(p.console.WhereX(), 71);
    EXPECT_EQ(p.console.WhereY(), 24);
    EXPECT_EQ(p.console.Grid().cursorShape, host::CursorShape::Underline);
    // The mask leaves the foreground colour; the background is not checked here.
    EXPECT_EQ(p.console.Attribute() & 0x0F, kWhite);
  }
}

TEST_F(HelpAndShell, ShellHandsTheTerminalOverAndShowsTheRecordAsTheShellLeftIt) {
  // The shell changes the current user on disk, as a BBS or another editor might.
  std::vector<UserRecord> changed{MakeUser("Alice Able"), MakeUser("Brenda Baker")};
  test::WriteFileBytes(f.dir.File("changed.DAT"), test::EncodeUsers(changed));
  const std::string script = f.dir.File("shell");
  {
    // The inner block closes the stream, so the script is completely written before it is made
    // executable and run.
    std::ofstream out(script);
    // The redirection rewrites the existing TBUSERS.DAT instead of putting another file in its
    // place, so a descriptor opened earlier reads the new bytes.
    out << "#!/bin/sh\ncat '" << f.dir.File("changed.DAT") << "' > '" << f.dir.File("TBUSERS.DAT") << "'\n";
  }
  chmod(script.c_str(), 0700);
  const char* old = getenv("SHELL");
  // setenv may invalidate the pointer from getenv, so the text is copied first. Afterwards old
  // only tells whether the variable existed, because an absent one must be unset again, not left
  // empty.
  const std::string saved = old ? old : "";
  setenv("SHELL", script.c_str(), 1);

  const host::ScreenGrid before = p.console.Grid();
  RunDosShell(e);
  if (old) setenv("SHELL", saved.c_str(), 1); else unsetenv("SHELL");

  EXPECT_EQ(f.backend.Suspends(), 1);
  EXPECT_EQ(p.recordBuffer.userName.Text(), "Brenda Baker");
  EXPECT_EQ(f.Row(2, 20, 31), "Brenda Baker");
  // The record at index 1 was the last one read, which leaves the file standing behind it, at 2.
  EXPECT_EQ(p.userFile.Position(), 2);
  // Only the record's values changed; the template, menu and help line are back.
  for (int row = 17; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      EXPECT_EQ(p.console.Grid().At(column, row), before.At(column, row)) << column << "," << row;
    }
  }
  EXPECT_EQ(p.console.Grid().cursorShape, host::CursorShape::Underline);
}

TEST_F(HelpAndShell, AShellThatCannotBeStartedGivesTheScreenBackAtOnceWithoutAMessage) {
  const char* old = getenv("SHELL");
  const std::string saved = old ? old : "";
  setenv("SHELL", f.dir.File("no such shell").c_str(), 1);
  const host::ScreenGrid before = p.console.Grid();
  RunDosShell(e);
  if (old) setenv("SHELL", saved.c_str(), 1); else unsetenv("SHELL");
  // No record changed here, so the whole grid must match, not just rows 17 to 25 as above.
  EXPECT_EQ(p.console.Grid(), before);
  EXPECT_EQ(f.backend.Bells(), 0);
}

}  // namespace
}  // namespace tb
