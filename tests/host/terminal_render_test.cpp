/*
 * Compares the escape sequences meant for a terminal with the exact bytes expected. TerminalView
 * holds what the terminal is known to show, ScreenGrid what it should show; RenderFrame sends the
 * difference and brings the view up to date, so a second call with the same grid sends nothing.
 * AppendColours does the same for the colours in force alone. Several tests start from a view that
 * already matches the grid and then change a few cells, so that the expected string holds nothing
 * else. RenderCentredNotice works from a text and a window size, without a view.
 */
#include "host/terminal_render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tb::host {
namespace {

// A terminal known to show grid, with the cursor and the colours in force unknown.
TerminalView ShowingGrid(const ScreenGrid& grid) {
  TerminalView view;
  view.known = true;
  view.shown = grid;
  // Shape and visibility count as known, but no position is set, so the first cell drawn gets a
  // full move even at (1, 1).
  view.cursorKnown = true;
  view.cursorShape = grid.cursorShape;
  return view;
}

TEST(TerminalRender, DosColoursBecomeAnsiWithRedAndBlueSwappedAndRealBlink) {
  struct Case {
    std::uint8_t attribute;
    const char* sgr;
  };
  // The low four bits are the foreground, the next three the background, the top bit blinking.
  // 0x1F is foreground 15 and background 1: 15 becomes 97, and DOS blue 1 becomes ANSI blue 4,
  // hence 44. Foregrounds from 8 up use the 90s, so 0x09 gives 94.
  const std::vector<Case> cases = {
      {0x07, "\x1b[0;37;40m"},     // light grey on black
      {0x01, "\x1b[0;34;40m"},     // DOS 1 is blue
      {0x04, "\x1b[0;31;40m"},     // DOS 4 is red
      {0x03, "\x1b[0;36;40m"},     // cyan
      {0x06, "\x1b[0;33;40m"},     // brown
      {0x09, "\x1b[0;94;40m"},     // light blue
      {0x0C, "\x1b[0;91;40m"},     // light red
      {0x0E, "\x1b[0;93;40m"},     // yellow label
      {0x0F, "\x1b[0;97;40m"},     // white value
      {0x1F, "\x1b[0;97;44m"},     // help line, white on blue
      {0x4F, "\x1b[0;97;41m"},     // red pop-up
      {0x8F, "\x1b[0;97;40;5m"},   // blinking white (colour 31)
      {0x60, "\x1b[0;30;43m"},     // black on brown
  };
  for (const Case& c : cases) {
    TerminalView view;
    std::string out;
    AppendColours(out, view, c.attribute);
    EXPECT_EQ(out, c.sgr) << int(c.attribute);
  }
}

TEST(TerminalRender, OnlyTheColourFieldsThatChangeAreSent) {
  struct Case {
    std::uint8_t from, to;
    const char* sgr;
  };
  // From 0x1E to 0x9F the foreground goes from 14 to 15 and blinking is switched on while
  // background 1 stays, so 97 and 5 are sent and no 44.
  const std::vector<Case> cases = {
      {0x07, 0x07, ""},
      {0x07, 0x87, "\x1b[5m"},
      {0x87, 0x07, "\x1b[25m"},
      {0x07, 0x17, "\x1b[44m"},
      {0x07, 0x0F, "\x1b[97m"},
      {0x1E, 0x9F, "\x1b[97;5m"},
      {0x1E, 0x4E, "\x1b[41m"},
      {0x0F, 0x40, "\x1b[30;41m"},
  };
  for (const Case& c : cases) {
    TerminalView view;
    view.colourKnown = true;
    view.attribute = c.from;
    std::string out;
    AppendColours(out, view, c.to);
    EXPECT_EQ(out, c.sgr) << int(c.from) << " -> " << int(c.to);
    EXPECT_EQ(view.attribute, c.to);
  }
}

TEST(TerminalRender, FirstFrameClearsAndPaintsEveryCellThenNothingIsResent) {
  ScreenGrid grid;
  grid.At(1, 1) = Cell{201, 0x1F};  // ╔
  grid.At(80, 25) = Cell{'Z', 0x07};
  TerminalView view;
  const std::string first = RenderFrame(view, grid);
  // The reset precedes the erase because many terminals erase with the background in force. rfind
  // with position 0 tests the start of the string only.
  ASSERT_EQ(first.rfind("\x1b[0m\x1b[H\x1b[2J\x1b[0;97;44m\xE2\x95\x94\x1b[37;40m", 0), 0u);
  std::size_t blanks = 0;
  for (const char c : first) blanks += c == ' ';
  EXPECT_EQ(blanks, 80u * 25u - 2u + 1u);  // every blank cell, and the one of "\x1b[3 q"
  EXPECT_NE(first.find('Z'), std::string::npos);
  EXPECT_TRUE(view.known);
  EXPECT_EQ(RenderFrame(view, grid), "");
}

TEST(TerminalRender, ChangedCellsOnlyWithTheirColours) {
  ScreenGrid grid;
  TerminalView view = ShowingGrid(grid);
  grid.At(10, 5) = Cell{'A', 0x1E};
  // Same attribute as the A, so the colours are sent once, in the row drawn first.
  grid.At(3, 7) = Cell{'b', 0x1E};
  // The cursor goes back to (1, 1) where the grid has it.
  EXPECT_EQ(RenderFrame(view, grid), "\x1b[5;10H\x1b[0;93;44mA\x1b[7;3Hb\x1b[H");
  EXPECT_EQ(RenderFrame(view, grid), "");
}

TEST(TerminalRender, ShortGapsAreResentAndLongOnesJumped) {
  ScreenGrid grid;
  for (int column = 1; column <= 80; ++column) grid.At(column, 2).attribute = 0x1F;
  TerminalView view = ShowingGrid(grid);
  view.colourKnown = true;
  view.attribute = 0x1F;
  // Resending two blanks takes 2 bytes where a move to column 8 takes 4; eleven blanks would take
  // 11 where the move to column 20 takes 5.
  grid.At(5, 2).character = 'a';
  grid.At(8, 2).character = 'b';   // gap of two unchanged cells: sent again
  grid.At(20, 2).character = 'c';  // gap of eleven: a column move
  grid.cursorShape = CursorShape::Hidden;
  view.cursorShape = CursorShape::Hidden;
  EXPECT_EQ(RenderFrame(view, grid), "\x1b[2;5Ha  b\x1b[20Gc");
}

TEST(TerminalRender, AfterTheLastColumnTheNextCellGetsAFullMove) {
  ScreenGrid grid;
  grid.cursorShape = CursorShape::Hidden;
  TerminalView view = ShowingGrid(grid);
  view.colourKnown = true;
  // After a character in column 80 terminals differ on whether the cursor has wrapped yet, so the
  // next move names the row instead of relying on the current place.
  grid.At(80, 3).character = 'x';
  grid.At(1, 4).character = 'y';
  EXPECT_EQ(RenderFrame(view, grid), "\x1b[3;80Hx\x1b[4Hy");
}

TEST(TerminalRender, CursorVisibilityShapeAndPlace) {
  ScreenGrid grid;
  TerminalView view = ShowingGrid(grid);
  grid.cursorShape = CursorShape::Hidden;
  EXPECT_EQ(RenderFrame(view, grid), "\x1b[?25l");
  EXPECT_EQ(RenderFrame(view, grid), "");
  grid.cursorShape = CursorShape::Underline;
  grid.cursorColumn = 40;
  grid.cursorRow = 24;
  // The cursor is placed and shaped before it is shown, so that it does not flash up at its old
  // place.
  EXPECT_EQ(RenderFrame(view, grid), "\x1b[24;40H\x1b[3 q\x1b[?25h");
  grid.cursorShape = CursorShape::Block;
  EXPECT_EQ(RenderFrame(view, grid), "\x1b[1 q");
  grid.cursorColumn = 41;
  EXPECT_EQ(RenderFrame(view, grid), "\x1b[41G");
}

TEST(TerminalRender, TwentyFourRowsLeaveRowTwentyFiveOut) {
  ScreenGrid grid;
  grid.At(80, 24) = Cell{'L', 0x07};
  grid.At(1, 25) = Cell{'@', 0x1F};  // the help line
  grid.cursorColumn = 5;
  grid.cursorRow = 25;
  TerminalView view;
  view.rows = 24;
  const std::string first = RenderFrame(view, grid);
  EXPECT_EQ(first.find('@'), std::string::npos);
  EXPECT_EQ(first.find("\x1b[25"), std::string::npos);  // nothing goes to row 25, nothing scrolls
  EXPECT_NE(first.find('L'), std::string::npos);
  // A cursor on row 25 is hidden, before the cells are drawn.
  EXPECT_EQ(first.rfind("\x1b[0m\x1b[H\x1b[2J\x1b[?25l", 0), 0u);
  grid.At(2, 25).character = 'x';
  EXPECT_EQ(RenderFrame(view, grid), "");
  grid.cursorRow = 24;
  EXPECT_EQ(RenderFrame(view, grid), "\x1b[24;5H\x1b[3 q\x1b[?25h");
}

TEST(TerminalRender, CharacterSetsOfTheTerminal) {
  struct Case {
    Charset charset;
    const char* frame;  // the cells ╒═[é]│ and a control glyph, as sent
  };
  const std::vector<Case> cases = {
      {Charset::Utf8, "\xE2\x95\x92\xE2\x95\x90[\xC3\xA9]\xE2\x94\x82\xE2\x96\xBA"},
      {Charset::Ascii, "+=[e]|>"},
      {Charset::Cp437, "\xD5\xCD[\x82]\xB3>"},
  };
  ScreenGrid grid;
  grid.cursorShape = CursorShape::Hidden;
  // 0x10 is a control code that a CP437 terminal could act on instead of drawing, so even there it
  // is sent as >.
  const std::uint8_t cells[] = {0xD5, 0xCD, '[', 0x82, ']', 0xB3, 0x10};
  for (int i = 0; i < 7; ++i) grid.At(1 + i, 1).character = cells[i];
  for (const Case& c : cases) {
    TerminalView view = ShowingGrid(ScreenGrid{});
    view.charset = c.charset;
    view.colourKnown = true;
    view.cursorShape = CursorShape::Hidden;
    EXPECT_EQ(RenderFrame(view, grid), std::string("\x1b[H") + c.frame) << int(c.charset);
  }
  // No stand-in is a control code or outside ASCII; frames and blocks have their own.
  for (int b = 0; b < 256; ++b) {
    const char c = Cp437AsciiStandIn(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << b;
  }
  EXPECT_EQ(std::string({Cp437AsciiStandIn(0xC9), Cp437AsciiStandIn(0xCD), Cp437AsciiStandIn(0xBA),
                         Cp437AsciiStandIn(0xC4), Cp437AsciiStandIn(0xB3), Cp437AsciiStandIn(0xDB),
                         Cp437AsciiStandIn(0xB1), Cp437AsciiStandIn(0)}),
            "+=|-|## ");
}

TEST(TerminalRender, NoticeIsCentredAndBrokenBetweenWordsWhereTheWindowIsNarrow) {
  const std::string clear = "\x1b[0m\x1b[H\x1b[2J\x1b[?25l";
  EXPECT_EQ(RenderCentredNotice("enlarge the window", 70, 20), clear + "\x1b[10;27Henlarge the window");
  // Three words need three of the 5 rows: (5 - 3) / 2 = 1 row stays free above, so the text starts
  // on row 2. "the" leaves 5 of 8 columns free, 2 of them to its left, hence column 3.
  EXPECT_EQ(RenderCentredNotice("enlarge the window", 8, 5), clear + "\x1b[2;1Henlarge\x1b[3;3Hthe\x1b[4;2Hwindow");
  EXPECT_EQ(RenderCentredNotice("enlarge the window", 5, 1), clear + "\x1b[1;1Henlar");  // what fits
  EXPECT_EQ(RenderCentredNotice("a b", 1, 1), clear + "\x1b[1;1Ha");
}

}  // namespace
}  // namespace tb::host
