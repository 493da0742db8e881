#pragma once
// The bytes that bring a terminal in line with the 80 x 25 grid: only the cells that changed,
// with few cursor moves and only the colour fields that changed. Pure, so that the output
// for a grid can be checked without a terminal.
//
// A terminal of 24 rows shows rows 1-24 only: row 25 holds nothing but the help line, and
// writing it would scroll the screen.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/cp437.h"
#include "host/screen_grid.h"

namespace tb::host {

// What the terminal shows, as far as the program knows.
struct TerminalView {
  // How the terminal is driven: the rows of the grid it shows (24 or 25) and its character set.
  int rows = kScreenRows;
  Charset charset = Charset::Utf8;

  bool known = false;  // false: nothing known; the next frame clears and repaints everything
  ScreenGrid shown;    // the cells last sent
  // The terminal's cursor position, when known (after column 80 it is not: terminals differ
  // in where a pending wrap leaves it).
  bool positionKnown = false;
  int column = 1;
  int row = 1;
  // The colours in force, as a DOS attribute, when known.
  bool colourKnown = false;
  std::uint8_t attribute = 0x07;
  // The cursor as last set.
  bool cursorKnown = false;
  CursorShape cursorShape = CursorShape::Underline;
};

// ANSI colour index 0-7 of a DOS colour's low three bits: DOS counts blue as 1 and red as 4,
// ANSI the other way round.
int AnsiColourIndex(int dosColour);

// The SGR parameters for an attribute: foreground 30-37 or 90-97, background 40-47, and 5
// for blink (real blinking, as on the PC's screen); only the fields that differ from the
// view's colours unless those are unknown (then "0;" first). Updates the view.
void AppendColours(std::string& out, TerminalView& view, std::uint8_t attribute);

// The bytes of one frame; updates the view to the grid. Empty when nothing changed.
std::string RenderFrame(TerminalView& view, const ScreenGrid& grid);

// The bytes that clear a terminal of columns x rows and show text (plain ASCII) in its middle,
// in lines broken between words where it is narrower than the text, with the cursor hidden.
std::string RenderCentredNotice(std::string_view text, int columns, int rows);

// Sent to leave the full screen in a usable state: default colours, the cursor shown in the
// terminal's own shape.
inline constexpr const char kTerminalResetSequence[] = "\x1b[0m\x1b[?25h\x1b[0 q";

}  // namespace tb::host
